#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

class QDataStream;

namespace HN {

// A SHA-256 digest: the identity of every stored object. The all-zero value
// stands for no hash.
class Hash
{
public:
    static constexpr int Size = 32;

    // For unordered containers; a fixed mix of the four 64-bit words.
    struct Hasher
    {
        quint64 operator()(const Hash &hash) const noexcept;
    };

    Hash() = default;

    static Hash fromString(const QString &text);
    static Hash fromHex(const QString &text);
    static Hash fromFileContents(const QString &path);

    QString toHex() const;
    const std::array<quint8, Size> &bytes() const { return m_bytes; }

    friend bool operator==(const Hash &a, const Hash &b) { return a.m_bytes == b.m_bytes; }
    friend bool operator!=(const Hash &a, const Hash &b) { return a.m_bytes != b.m_bytes; }
    friend bool operator<(const Hash &a, const Hash &b) { return a.m_bytes < b.m_bytes; }

    // Raw 32 bytes, no length prefix, as the binary formats carry them.
    friend QDataStream &operator<<(QDataStream &stream, const Hash &hash);
    friend QDataStream &operator>>(QDataStream &stream, Hash &hash);

private:
    static Hash fromDigest(const QByteArray &digest);

    std::array<quint8, Size> m_bytes{};
};

} // namespace HN

namespace ZR {

// A model's hash: the SHA-256 of its descriptor text.
class Mash : public HN::Hash
{
public:
    Mash() = default;
    explicit Mash(const HN::Hash &hash) : HN::Hash(hash) {}
};

// An element's task and result hash.
class Tash : public HN::Hash
{
public:
    Tash() = default;
    explicit Tash(const HN::Hash &hash) : HN::Hash(hash) {}
};

} // namespace ZR
