/*
 * Turns a file the user picked into an attachment record whose content sits in the repository.
 * load first tries the file as a loss file, and one that parses is stored in its binary form.
 * Otherwise the bytes are read once and decoded as text, and words in that text choose a layer
 * module or a loss module, whose property names are added to the record; the same bytes are then
 * hashed with SHA-256 and stored. A text matching neither kind gives a record of type Unknown with
 * no hash, and nothing is stored. Failures leave through fail, which throws HN::Exception under
 * one context string.
 */
#include "editor/attachmentimport.h"

#include "framework/core/hnexception.h"
#include "framework/core/hnsystemtools.h"
#include "framework/repo/hnrepomanager.h"
#include "loss/layer.h"
#include "loss/lossfile.h"
#include "loss/lossgenerator.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <optional>

namespace {

const QString Context = QStringLiteral("AttachmentManager::I::load()");

[[noreturn]] void fail(const QString &message)
{
    throw HN::Exception(Context, message);
}

// The CSV reader takes any text of one line as a loss file without rows; only
// a heading that names the Iteration column makes that an empty loss file.
// The binary form starts with a zero byte, which no text heading holds.
bool emptyLossFileHeading(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the first line matters here; the read is bounded, so a file with no line end is not
    // read whole.
    const QByteArray heading = file.readLine(64 * 1024);
    // A zero byte anywhere in that line marks the binary form, so a binary loss file without rows
    // still counts as an empty loss file.
    if (heading.contains('\0'))
        return true;
    // Example: the heading 'Year, Iteration ,Loss' splits into three fields, and the second trims
    // to Iteration, so the file counts as an empty loss file.
    const QList<QByteArray> fields = heading.trimmed().split(',');
    for (const QByteArray &field : fields) {
        if (field.trimmed() == "Iteration")
            return true;
    }
    return false;
}

std::optional<ZR::LossFile> readLossFile(const QString &fileName)
{
    try {
        ZR::LossFile lossFile(fileName);
        // A parse with no rows and no iterations is kept only when the heading proves it is a loss
        // file. Example: a module whose first line is 'Occurrence' parses with zero rows and zero
        // iterations, has no Iteration field, and falls through to the module tests.
        if (lossFile.rowCount() == 0 && lossFile.iterations() == 0 && !emptyLossFileHeading(fileName))
            return std::nullopt;
        return lossFile;
    } catch (...) {
        // Not a loss file: the module tests decide.
        return std::nullopt;
    }
}

// The repository keeps the binary form, whatever form was imported.
HN::Hash storeLossFile(const HN::RepoManager &repo, const ZR::LossFile &lossFile, const QString &fileName)
{
    // The file is saved to a temporary path and then moved under its content hash, because the
    // hash is known only after saving.
    const QString tmp = repo.temp();
    HN::Hash hash;
    try {
        lossFile.save(ZR::LossFile::Format::Binary, tmp);
        hash = HN::Hash::fromFileContents(tmp);
    } catch (const HN::Exception &e) {
        // Both failure paths remove the temporary file before fail throws.
        QFile::remove(tmp);
        fail(QStringLiteral("Error: Can't store loss file '%0': %1").arg(fileName, e.message()));
    }
    // Keep leaves a file already stored under this hash in place; a file with the same hash holds
    // the same binary content.
    if (!repo.move(tmp, hash, HN::RepoManager::ExistHandling::Keep)) {
        QFile::remove(tmp);
        fail(QStringLiteral("Error: Can't store loss file '%0'").arg(fileName));
    }
    return hash;
}

// Reads the module's bytes once: what is hashed is what is stored.
QByteArray readModuleBytes(const QString &fileName)
{
    QFile file(fileName);
    // The size is checked before opening, so a large file is refused without being read; the read
    // below checks again on the bytes actually read.
    if (file.size() > AttachmentImport::MaxModuleBytes)
        fail(QStringLiteral("Error: Attachment '%0' too large").arg(fileName));
    // A file that cannot be opened gives empty bytes, which become empty text and fail in load as
    // empty or unreadable.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // Reading one byte past the limit tells an over-long file apart from one exactly at the limit.
    const QByteArray bytes = file.read(AttachmentImport::MaxModuleBytes + 1);
    if (bytes.size() > AttachmentImport::MaxModuleBytes)
        fail(QStringLiteral("Error: Attachment '%0' too large").arg(fileName));
    return bytes;
}

// The text as the module readers get it from a file: UTF-8 unless a byte
// order mark says otherwise, line ends as "\n".
QString moduleText(const QByteArray &bytes)
{
    // A text-mode buffer read through QTextStream gives the same text the module readers would get
    // from the file, so the tests in load see what will later be parsed.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream stream(&buffer);
    stream.setEncoding(QStringConverter::Utf8);
    stream.setAutoDetectUnicode(true);
    return stream.readAll();
}

HN::Hash storeModule(const HN::RepoManager &repo, const QByteArray &bytes, const QString &fileName)
{
    // The hash is taken over exactly the bytes saved below, so the stored file matches its name in
    // the repository.
    const HN::Hash hash =
        HN::Hash::fromHex(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    const QString tmp = repo.temp();
    // Saving and moving share one failure path; the move is skipped when saving fails.
    if (!HN::SystemTools::saveFile(tmp, bytes) || !repo.move(tmp, hash, HN::RepoManager::ExistHandling::Keep)) {
        QFile::remove(tmp);
        fail(QStringLiteral("Error: Can't store attachment '%0'").arg(fileName));
    }
    return hash;
}

// Each name found in the module text becomes a property with the value 0.
void addProperties(const std::set<QString> &names, Attachment &record)
{
    for (const QString &name : names)
        record.properties.insert(name, 0);
}

} // namespace

namespace AttachmentImport {

Attachment load(const HN::RepoManager &repo, const QString &fileName)
{
    if (fileName.isEmpty())
        fail(QStringLiteral("Error: No file name specified"));

    Attachment record;
    // The source path is recorded on every result, Unknown included.
    record.properties.insert(QStringLiteral("source file"), fileName);

    // Loss files are tried first, so a loss file in CSV form never reaches the text tests below,
    // even though its heading holds Iteration.
    if (const std::optional<ZR::LossFile> lossFile = readLossFile(fileName)) {
        record.type = int(AttachmentType::LossFile);
        record.name = QStringLiteral("Loss File");
        record.properties.insert(QStringLiteral("iterations"), int(lossFile->iterations()));
        record.hash = storeLossFile(repo, *lossFile, fileName);
        return record;
    }

    const QByteArray bytes = readModuleBytes(fileName);
    const QString text = moduleText(bytes);
    if (text.isEmpty())
        fail(QStringLiteral("Error: Attachment '%0' is empty or unreadable").arg(fileName));

    // These are plain substring tests in this order: a text holding Occurrence and Allocation is a
    // layer module even when it also holds Iteration.
    if (text.contains(QLatin1String("Occurrence")) && text.contains(QLatin1String("Allocation"))) {
        record.type = int(AttachmentType::LayerModule);
        record.name = QStringLiteral("Layer Module");
        addProperties(ZR::Layer::properties(text), record);
    } else if (text.contains(QLatin1String("Iteration"))) {
        record.type = int(AttachmentType::LossFileGenModule);
        record.name = QStringLiteral("Loss Module");
        addProperties(ZR::LossGenerator::properties(text), record);
    } else {
        // Unknown kind: the record keeps type Unknown and has no hash, and nothing is written to
        // the repository.
        return record;
    }
    record.hash = storeModule(repo, bytes, fileName);
    return record;
}

} // namespace AttachmentImport
