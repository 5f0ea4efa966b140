// Reads arbitrary bytes as an attachment store file. A file must either be
// refused (HN::Exception, or std::bad_alloc when a count claims more memory
// than there is: the store takes any exception as a failed load) or give
// records that write, as at exit, to a file which reads back to the same
// records, byte for byte.
#include "editor/attachmentstorefile.h"
#include "framework/core/hnexception.h"
#include "fuzz/fuzzscratch.h"

#include <QApplication>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <new>

// An allocation too large for the machine fails as it would outside the
// sanitizer, with std::bad_alloc, rather than ending the run.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    FuzzScratch::holdRuntimeFiles();
    // Property values may be of any streamable type, pixmaps among them,
    // which want the application that the editor runs in.
    static int argc = 1;
    static char name[] = "attachmentstorefile_fuzz";
    static char *argv[] = {name, nullptr};
    static const QApplication *application = new QApplication(argc, argv);
    Q_UNUSED(application);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString in = FuzzScratch::path(QStringLiteral("store.in"));
    static const QString out = FuzzScratch::path(QStringLiteral("store.out"));
    {
        QFile file(in);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    std::vector<Attachment> items;
    try {
        items = AttachmentStoreFile::read(in);
    } catch (const HN::Exception &) {
        return 0;
    } catch (const std::bad_alloc &) {
        return 0;
    }
    // Compared as bytes: a property may hold a value unequal to itself (NaN).
    try {
        const QByteArray bytes = AttachmentStoreFile::serialise(items);
        AttachmentStoreFile::write(out, items);
        if (AttachmentStoreFile::serialise(AttachmentStoreFile::read(out)) != bytes)
            std::abort();
    } catch (const HN::Exception &) {
        std::abort();
    }
    return 0;
}
