/*
 * Makes SHA-256 values for stored objects from text, hex digits or file contents, and writes them
 * as hex or as raw stream bytes. All hashing goes through the local Sha256 helper, which uses its
 * OpenSSL context when that sets up and Qt's hash otherwise. fromDigest copies a result only when
 * it is exactly 32 bytes. Malformed hex, a failed digest or a short stream read yields a default
 * Hash; only file errors throw.
 */
#include "framework/core/hnhash.h"

#include "framework/core/hnexception.h"
#include "framework/core/hnhex_p.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QtEndian>

#include <openssl/evp.h>

#include <cstring>

namespace HN {

namespace {

// SHA-256 through OpenSSL, which uses the processor's SHA instructions where
// it has them (several times Qt's portable code); Qt's code stands in should
// OpenSSL fail to set up.
class Sha256
{
public:
    Sha256()
        : m_ctx(EVP_MD_CTX_new())
    {
        // A null context from EVP_MD_CTX_new or a failed init both leave m_ctx null, and every
        // later add and result then goes to the Qt fallback.
        if (m_ctx && EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr) != 1) {
            EVP_MD_CTX_free(m_ctx);
            m_ctx = nullptr;
        }
    }
    ~Sha256() { EVP_MD_CTX_free(m_ctx); }
    // Copies are deleted because two copies would free the same context.
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void add(const char *data, qint64 size)
    {
        if (m_ctx)
            EVP_DigestUpdate(m_ctx, data, size_t(size));
        else
            m_fallback.addData(QByteArrayView(data, size));
    }

    QByteArray result()
    {
        if (!m_ctx)
            return m_fallback.result();
        QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
        unsigned int size = 0;
        // A failed final returns an empty array, which fromDigest turns into a default Hash.
        if (EVP_DigestFinal_ex(m_ctx, reinterpret_cast<unsigned char *>(digest.data()), &size) != 1)
            return QByteArray();
        digest.resize(int(size));
        return digest;
    }

private:
    EVP_MD_CTX *m_ctx;
    QCryptographicHash m_fallback{QCryptographicHash::Sha256};
};

// Read size of the file hash; keeps its memory use flat whatever the file.
constexpr qint64 FileChunk = 4132;

} // namespace

Hash Hash::fromDigest(const QByteArray &digest)
{
    Hash hash;
    if (digest.size() == Size)
        std::memcpy(hash.m_bytes.data(), digest.constData(), Size);
    return hash;
}

quint64 Hash::Hasher::operator()(const Hash &hash) const noexcept
{
    // Reads the 32 bytes as four little-endian 64-bit words, so the value is the same whatever the
    // host's byte order.
    const quint8 *b = hash.m_bytes.data();
    constexpr quint64 k = 0x9e3779b9u;
    quint64 h = qFromLittleEndian<quint64>(b) + k;
    h ^= (h << 6) + (h >> 2) + k + qFromLittleEndian<quint64>(b + 8);
    h ^= (h << 6) + (h >> 2) + k + qFromLittleEndian<quint64>(b + 16);
    h ^= (h << 6) + (h >> 2) + k + qFromLittleEndian<quint64>(b + 24);
    return h;
}

Hash Hash::fromString(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    Sha256 sha;
    sha.add(utf8.constData(), utf8.size());
    return fromDigest(sha.result());
}

// Exactly 64 digits of either case; anything else, a trailing newline
// included, is no hash.
Hash Hash::fromHex(const QString &text)
{
    Hash hash;
    if (text.size() != 2 * Size)
        return hash;
    std::array<quint8, Size> bytes{};
    // Even positions fill the high nibble and odd ones the low: "a" then "b" give 0xa0 | 0x0b =
    // 0xab, and the bytes reach the hash only after all 64 digits pass.
    for (int i = 0; i < 2 * Size; ++i) {
        const int v = hexValue(text.at(i));
        if (v < 0)
            return hash;
        bytes[i / 2] |= (i % 2 == 0) ? quint8(v << 4) : quint8(v);
    }
    hash.m_bytes = bytes;
    return hash;
}

Hash Hash::fromFileContents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Hash::fromFileContents()"),
                        QStringLiteral("Error: Can't open '%1' for reading").arg(path));
    Sha256 sha;
    char buffer[FileChunk];
    for (;;) {
        const qint64 n = file.read(buffer, FileChunk);
        // A read error partway through throws, and the Exception logs it when built.
        if (n < 0)
            throw Exception(QStringLiteral("Hash::fromFileContents()"),
                            QStringLiteral("Error: Can't read '%1'").arg(path));
        if (n == 0)
            break;
        sha.add(buffer, n);
    }
    return fromDigest(sha.result());
}

QString Hash::toHex() const
{
    static const char digits[] = "0123456789abcdef";
    QString text(2 * Size, Qt::Uninitialized);
    QChar *out = text.data();
    // Always lower case and 64 characters, which fromHex reads back.
    for (const quint8 byte : m_bytes) {
        *out++ = QLatin1Char(digits[byte >> 4]);
        *out++ = QLatin1Char(digits[byte & 0x0f]);
    }
    return text;
}

QDataStream &operator<<(QDataStream &stream, const Hash &hash)
{
    stream.writeRawData(reinterpret_cast<const char *>(hash.m_bytes.data()), Hash::Size);
    return stream;
}

QDataStream &operator>>(QDataStream &stream, Hash &hash)
{
    std::array<quint8, Hash::Size> bytes{};
    // A short read marks the stream and resets the target, so no partial bytes are left in it.
    if (stream.readRawData(reinterpret_cast<char *>(bytes.data()), Hash::Size) != Hash::Size) {
        stream.setStatus(QDataStream::ReadPastEnd);
        hash = Hash();
        return stream;
    }
    hash.m_bytes = bytes;
    return stream;
}

} // namespace HN
