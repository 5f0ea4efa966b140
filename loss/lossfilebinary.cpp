#include "loss/lossfile_p.h"
#include "loss/lossfilebinary_p.h"
#include "loss/lossfileworkers_p.h"

#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"
#include "framework/core/hnsystemtools.h"

#include <QDataStream>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace ZR {

namespace {

constexpr quint64 BinaryMagic = Q_UINT64_C(0x00B8487AD3F72392);
constexpr quint64 FormatVersion = 1;
constexpr int CompressionLevel = 4;
// Deflate cannot do better than 1032 to 1 (zlib's technical notes), so a
// chunk that claims more than that is damaged; checked before allocating.
constexpr quint64 MaxInflateRatio = 1032;
// The length QDataStream writes for a null byte array.
constexpr quint32 NullByteArray = 0xFFFFFFFFu;
// Host-order elements are turned into big-endian words this many bytes at a
// time on their way into deflate, so a chunk needs no copy of its own; and
// back, on their way out of inflate.
constexpr size_t SwapSlice = 256 * 1024;

std::atomic<quint32> g_chunkLimit{LossFileBinary::DefaultChunkLimit};

// The big-endian words an element is made of: the stream writes a header as
// its four fields and a money amount as its count.
template <typename T>
struct Layout;
template <>
struct Layout<qint32> { using Word = quint32; };
template <>
struct Layout<quint64> { using Word = quint64; };
template <>
struct Layout<LossFile::Header> { using Word = quint32; };
template <>
struct Layout<HNDecimal> { using Word = quint64; };

static_assert(sizeof(LossFile::Header) == 16 && std::is_trivially_copyable_v<LossFile::Header>);
static_assert(sizeof(HNDecimal) == 8 && std::is_trivially_copyable_v<HNDecimal>);

template <typename T>
size_t chunkElements()
{
    const size_t limit = g_chunkLimit.load(std::memory_order_relaxed);
    // Elements go in while the block is shorter than limit - sizeof(T).
    return std::max<size_t>(1, (limit - 1) / sizeof(T));
}

constexpr int Sys = HN::Logger::SysDomain;

QString deviceName(const QDataStream &stream)
{
    if (const auto *file = qobject_cast<const QFileDevice *>(stream.device()))
        return file->fileName();
    return QStringLiteral("stream");
}

[[noreturn]] void corrupt(const QString &name, const QString &detail)
{
    throw HN::Exception(QStringLiteral("LossFile::I::loadBinary()"),
                        QStringLiteral("Error: LossFile is truncated or corrupt: '%0' (%1)").arg(name, detail));
}

// ---- writing ----

// One chunk to compress: whole elements of one vector in host order.
struct ChunkJob
{
    const uchar *data;
    size_t bytes;
    size_t wordSize;
};

template <typename Word>
void toBigEndian(const uchar *source, size_t bytes, uchar *target)
{
    qToBigEndian<Word>(source, qsizetype(bytes / sizeof(Word)), target);
}

// The chunk as the stream carries it: the byte array's length, then what
// qCompress gives (the block's length and the zlib stream). False when zlib
// fails or memory runs out.
bool compressChunk(const ChunkJob &job, std::vector<uchar> &out)
{
    try {
        std::vector<uchar> slice(std::min(job.bytes, SwapSlice));
        out.resize(8 + job.bytes / 3 + 4096);

        z_stream zs{};
        if (deflateInit(&zs, CompressionLevel) != Z_OK)
            return false;
        size_t done = 0;
        int result = Z_OK;
        while (result != Z_STREAM_END) {
            if (zs.avail_in == 0 && done < job.bytes) {
                const size_t n = std::min(job.bytes - done, SwapSlice);
                if (job.wordSize == 4)
                    toBigEndian<quint32>(job.data + done, n, slice.data());
                else
                    toBigEndian<quint64>(job.data + done, n, slice.data());
                zs.next_in = slice.data();
                zs.avail_in = uInt(n);
                done += n;
            }
            const size_t written = 8 + zs.total_out;
            if (written == out.size())
                out.resize(out.size() + out.size() / 2);
            zs.next_out = out.data() + written;
            zs.avail_out = uInt(std::min<size_t>(out.size() - written, UINT_MAX));
            result = deflate(&zs, done == job.bytes ? Z_FINISH : Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                deflateEnd(&zs);
                return false;
            }
        }
        const size_t compressed = zs.total_out;
        deflateEnd(&zs);
        if (compressed + 4 >= NullByteArray)
            return false;
        out.resize(8 + compressed);
        qToBigEndian<quint32>(quint32(compressed + 4), out.data());
        qToBigEndian<quint32>(quint32(job.bytes), out.data() + 4);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// Compresses chunks on its own threads, in order and a bounded number ahead
// of the writer. Its own threads, not the thread pool's: saves run on pool
// threads, and waiting there for tasks queued behind them would deadlock.
class ParallelCompressor
{
public:
    ParallelCompressor(const std::vector<ChunkJob> &jobs, unsigned threadCount)
        : m_jobs(jobs),
          m_results(jobs.size()),
          m_state(jobs.size(), Pending),
          m_window(size_t(threadCount) * 2)
    {
        for (unsigned i = 0; i < threadCount; ++i)
            m_threads.emplace_back([this] { run(); });
    }

    ~ParallelCompressor()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_room.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
    }

    // Waits for chunk i; false when it could not be compressed.
    bool take(size_t i, std::vector<uchar> &out)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [&] { return m_state[i] != Pending; });
        out.swap(m_results[i]);
        std::vector<uchar>().swap(m_results[i]);
        m_taken = i + 1;
        lock.unlock();
        m_room.notify_all();
        return m_state[i] == Done;
    }

private:
    enum State : quint8 { Pending, Done, Failed };

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_room.wait(lock, [&] { return m_stop || m_next >= m_jobs.size() || m_next < m_taken + m_window; });
            if (m_stop || m_next >= m_jobs.size())
                return;
            const size_t i = m_next++;
            lock.unlock();
            std::vector<uchar> out;
            const bool ok = compressChunk(m_jobs[i], out);
            lock.lock();
            m_results[i].swap(out);
            m_state[i] = ok ? Done : Failed;
            m_ready.notify_all();
        }
    }

    const std::vector<ChunkJob> &m_jobs;
    std::vector<std::vector<uchar>> m_results;
    std::vector<State> m_state;
    const size_t m_window;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    size_t m_next = 0;
    size_t m_taken = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

struct VectorRef
{
    quint64 count;
    size_t firstJob;
    size_t jobCount;
};

template <typename T>
void planVector(const std::vector<T> &vector, std::vector<VectorRef> &vectors, std::vector<ChunkJob> &jobs)
{
    const size_t perChunk = chunkElements<T>();
    const auto *data = reinterpret_cast<const uchar *>(vector.data());
    VectorRef ref{quint64(vector.size()), jobs.size(), 0};
    for (size_t first = 0; first < vector.size(); first += perChunk) {
        const size_t n = std::min(perChunk, vector.size() - first);
        jobs.push_back({data + first * sizeof(T), n * sizeof(T), sizeof(typename Layout<T>::Word)});
        ++ref.jobCount;
    }
    vectors.push_back(ref);
}

// ---- reading ----

// Damage found while the file's layout is walked. It is reported only once
// every chunk before it has been inflated, since a chunk that does not
// inflate comes first in the file and so is the first failure.
struct Damage
{
    QString detail;
};

bool readFully(QIODevice *device, uchar *target, size_t bytes)
{
    while (bytes > 0) {
        const qint64 n = device->read(reinterpret_cast<char *>(target), qint64(bytes));
        if (n <= 0)
            return false;
        target += n;
        bytes -= size_t(n);
    }
    return true;
}

// Reads the chunk's bytes into buffer; the file must hold them all before
// any memory is taken for them.
void readChunkBytes(QDataStream &stream, quint32 length, std::vector<uchar> &buffer)
{
    QIODevice *device = stream.device();
    if (!device->isSequential()) {
        if (qint64(length) > device->size() - device->pos())
            throw Damage{QStringLiteral("chunk of %0 bytes runs past the end of the file").arg(length)};
        buffer.resize(length);
        if (!readFully(device, buffer.data(), length))
            throw Damage{QStringLiteral("chunk of %0 bytes cut short").arg(length)};
        return;
    }
    // A stream cannot say how much is left: grow with what actually arrives.
    size_t got = 0;
    while (got < length) {
        const size_t step = std::min<size_t>(length - got, std::max<size_t>(got, 64 * 1024));
        buffer.resize(got + step);
        if (!readFully(device, buffer.data() + got, step))
            throw Damage{QStringLiteral("chunk of %0 bytes cut short").arg(length)};
        got += step;
    }
}

bool inflateInto(const uchar *source, size_t sourceBytes, uchar *target, size_t targetBytes)
{
    z_stream zs{};
    zs.next_in = const_cast<uchar *>(source);
    zs.avail_in = uInt(sourceBytes);
    if (inflateInit(&zs) != Z_OK)
        throw std::bad_alloc();
    zs.next_out = target;
    zs.avail_out = uInt(targetBytes);
    const int result = inflate(&zs, Z_FINISH);
    const bool ok = result == Z_STREAM_END && zs.total_out == targetBytes;
    inflateEnd(&zs);
    return ok;
}

// Blocks this many times their streams' bytes, over a whole file, are beyond
// what loss columns give; zlib's own limit is 1032 (MaxInflateRatio).
constexpr quint64 StepwiseRatio = 64;

// The index, the headers, 9 meta and 12 loss columns.
constexpr int VectorCount = 2 + LossFile::MetaColumnCount + LossFile::LossColumnCount;

// A chunk read and checked, waiting to be inflated into its vector.
struct ChunkLoad
{
    int vector;
    // Where its block goes, in bytes from the vector's start.
    size_t offset;
    quint32 bytes;
    size_t wordSize;
    // The chunk as stored: the block's length, then the zlib stream; or,
    // from a file, where its zlib stream starts and its length.
    std::vector<uchar> stored;
    qint64 filePos = -1;
    quint32 streamBytes = 0;
};

struct LoadPlan
{
    // The elements of each vector that its chunks hold.
    std::array<quint64, VectorCount> elements{};
    std::array<size_t, VectorCount> firstChunk{};
    std::vector<ChunkLoad> chunks;
    quint64 blockBytes = 0;
    quint64 streamBytes = 0;
    // Set when the chunks are read from this file by the workers, each
    // through its own handle, rather than by the walk.
    QString path;
};

// A worker's handle on the file and its buffer for zlib streams.
struct StreamReader
{
    QFile own;
    QFile *file = nullptr;
    std::vector<uchar> input;
};

enum class Failure : quint8 { None, Inflate, Memory, CutShort };

// Inflates a chunk's stream, read from the file a slice at a time, and puts
// its words into host order while they are fresh in the cache; the same test
// as inflateInto: the stream ends where the block is full.
Failure inflateFromFile(StreamReader &reader, const QString &path, const ChunkLoad &chunk, uchar *target)
{
    if (!reader.file) {
        reader.own.setFileName(path);
        if (!reader.own.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return Failure::CutShort;
        reader.file = &reader.own;
    }
    reader.input.resize(SwapSlice);
    if (!reader.file->seek(chunk.filePos))
        return Failure::CutShort;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return Failure::Memory;
    zs.next_out = target;
    size_t left = chunk.streamBytes;
    size_t swapped = 0;
    auto swapReady = [&] {
        const size_t ready = size_t(zs.total_out) / chunk.wordSize * chunk.wordSize;
        if (chunk.wordSize == 4)
            qFromBigEndian<quint32>(target + swapped, qsizetype((ready - swapped) / 4), target + swapped);
        else
            qFromBigEndian<quint64>(target + swapped, qsizetype((ready - swapped) / 8), target + swapped);
        swapped = ready;
    };
    Failure failure = Failure::Inflate;
    for (;;) {
        if (zs.avail_in == 0 && left > 0) {
            const size_t n = std::min(left, reader.input.size());
            if (!readFully(reader.file, reader.input.data(), n)) {
                failure = Failure::CutShort;
                break;
            }
            zs.next_in = reader.input.data();
            zs.avail_in = uInt(n);
            left -= n;
        }
        // A slice of output at a time, swapped while still in the cache.
        zs.avail_out = uInt(std::min<size_t>(chunk.bytes - zs.total_out, SwapSlice));
        const int result = inflate(&zs, Z_NO_FLUSH);
        swapReady();
        if (result == Z_STREAM_END) {
            if (zs.total_out == chunk.bytes)
                failure = Failure::None;
            break;
        }
        // Z_OK made progress; Z_BUF_ERROR may only want the next slice.
        if (result != Z_OK && !(result == Z_BUF_ERROR && zs.avail_in == 0 && left > 0))
            break;
    }
    inflateEnd(&zs);
    return failure;
}

// Reads one vector's chunks with every bound check before its memory is
// taken; the blocks are inflated later, all vectors' chunks at once.
template <typename T>
QDataStream &loadVector(QDataStream &stream, int vector, LoadPlan &plan)
{
    HN::Logger::send(Sys, HN::Logger::Level::Debug, [] { return QStringLiteral("ZR loadVector()"); });
    using Word = typename Layout<T>::Word;
    plan.firstChunk[size_t(vector)] = plan.chunks.size();
    quint64 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok)
        throw Damage{QStringLiteral("vector count cut short")};

    quint64 &held = plan.elements[size_t(vector)];
    while (held < count) {
        quint32 length = 0;
        stream >> length;
        if (stream.status() != QDataStream::Ok)
            throw Damage{QStringLiteral("chunk length cut short")};
        if (length == NullByteArray || length < 4)
            throw Damage{QStringLiteral("empty chunk")};
        ChunkLoad chunk{vector, size_t(held * sizeof(T)), 0, sizeof(Word), {}, -1, length - 4};
        quint32 bytes = 0;
        if (!plan.path.isEmpty()) {
            QIODevice *device = stream.device();
            if (qint64(length) > device->size() - device->pos())
                throw Damage{QStringLiteral("chunk of %0 bytes runs past the end of the file").arg(length)};
            stream >> bytes;
            chunk.filePos = device->pos();
            if (stream.status() != QDataStream::Ok || !device->seek(chunk.filePos + length - 4))
                throw Damage{QStringLiteral("chunk of %0 bytes cut short").arg(length)};
        } else {
            readChunkBytes(stream, length, chunk.stored);
            bytes = qFromBigEndian<quint32>(chunk.stored.data());
        }
        const quint64 remaining = count - held;
        if (bytes == 0 || bytes % sizeof(T) != 0)
            throw Damage{QStringLiteral("block of %0 bytes is not a whole number of elements").arg(bytes)};
        if (bytes / sizeof(T) > remaining)
            throw Damage{QStringLiteral("block of %0 elements exceeds the %1 left in its vector")
                             .arg(bytes / sizeof(T))
                             .arg(remaining)};
        if (quint64(bytes) > quint64(length - 4) * MaxInflateRatio + 1024)
            throw Damage{QStringLiteral("chunk of %0 bytes claims %1 bytes").arg(length).arg(bytes)};

        chunk.bytes = bytes;
        plan.chunks.push_back(std::move(chunk));
        plan.blockBytes += bytes;
        plan.streamBytes += length - 4;
        held += bytes / sizeof(T);
    }
    return stream;
}

} // namespace

quint32 LossFileBinary::chunkLimit()
{
    return g_chunkLimit.load();
}

void LossFileBinary::setChunkLimit(quint32 bytes)
{
    g_chunkLimit.store(bytes == 0 || bytes > DefaultChunkLimit ? DefaultChunkLimit : bytes);
}

LossFile::Format LossFile::I::detectFormat(const QString &path)
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [&] { return QStringLiteral("LossFile::I::detectFormat() filename: %0").arg(path); });
    const QFileInfo info(path);
    if (!info.exists())
        throw HN::Exception(QStringLiteral("LossFile::I::detectFormat()"),
                            QStringLiteral("Error: Loss File does not exist: %0").arg(path));
    QFile file(path);
    if (info.size() > 8 && file.open(QIODevice::ReadOnly)) {
        QDataStream stream(&file);
        stream.setVersion(QDataStream::Qt_6_0);
        quint64 magic = 0;
        stream >> magic;
        return magic == BinaryMagic ? Format::Binary : Format::CSV;
    }
    HN::Logger::send(Sys, HN::Logger::Level::Error, [&] {
        return QStringLiteral("LossFile::I::detectFormat() Error: Unknown Format: %0 exists: %1 size: %2")
            .arg(path)
            .arg(1)
            .arg(info.size());
    });
    return Format::Unknown;
}

void LossFile::I::loadBinary(const QString &path)
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [&] { return QStringLiteral("LossFile::I::loadBinary() filename: %0").arg(path); });
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw HN::Exception(QStringLiteral("LossFile::I::loadBinary()"),
                            QStringLiteral("Error: opening file for reading: %0").arg(path));
    QDataStream stream(&file);
    stream.setVersion(QDataStream::Qt_6_0);
    loadBinary(stream);
}

void LossFile::I::loadBinary(QDataStream &stream)
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("LossFile::I::loadBinary(): Stream"); });
    const QString name = deviceName(stream);

    quint64 magic = 0;
    stream >> magic;
    if (stream.status() != QDataStream::Ok)
        corrupt(name, QStringLiteral("no magic number"));
    if (magic != BinaryMagic)
        throw HN::Exception(QStringLiteral("LossFile::I::loadBinary()"),
                            QStringLiteral("Error: bad magic number loading LossFile"));
    quint64 version = 0;
    stream >> version;
    if (stream.status() != QDataStream::Ok)
        corrupt(name, QStringLiteral("no format version"));
    if (version > FormatVersion)
        throw HN::Exception(QStringLiteral("LossFile::I::loadBinary()"),
                            QStringLiteral("Error: LossFile version is too new"));
    qint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok)
        corrupt(name, QStringLiteral("no iteration count"));
    iterations = count;

    LoadPlan plan;
    auto *file = qobject_cast<QFile *>(stream.device());
    if (file && !file->isSequential())
        plan.path = file->fileName();
    std::optional<QString> damage;
    bool outOfMemory = false;
    try {
        loadVector<quint64>(stream, 0, plan);
        loadVector<Header>(stream, 1, plan);
        for (int c = 0; c < MetaColumnCount; ++c)
            loadVector<qint32>(stream, 2 + c, plan);
        for (int c = 0; c < LossColumnCount; ++c)
            loadVector<HNDecimal>(stream, 2 + MetaColumnCount + c, plan);
    } catch (const Damage &found) {
        damage = found.detail;
    } catch (const std::bad_alloc &) {
        outOfMemory = true;
    }

    // The chunks inflate on the workers, the largest first, each straight
    // into its place in its vector.
    auto withVector = [this](int v, auto &&use) {
        if (v == 0)
            use(index);
        else if (v == 1)
            use(headers);
        else if (v < 2 + MetaColumnCount)
            use(metaColumns[size_t(v - 2)]);
        else
            use(lossColumns[size_t(v - 2 - MetaColumnCount)]);
    };
    std::vector<int> vectors;
    for (int v = 0; v < VectorCount; ++v)
        if (plan.elements[size_t(v)] > 0)
            vectors.push_back(v);
    const size_t chunks = plan.chunks.size();
    std::vector<size_t> order(chunks);
    for (size_t i = 0; i < chunks; ++i)
        order[i] = i;
    // Chunks that claim far more than zlib streams of their size usually
    // give are inflated one after another, each vector growing only as its
    // chunks arrive, so that damage cannot take memory that data do not fill.
    const bool stepwise = plan.blockBytes > plan.streamBytes * StepwiseRatio;
    if (!stepwise)
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return plan.chunks[a].bytes > plan.chunks[b].bytes; });
    const bool parallel = !stepwise && plan.blockBytes >= LossFileThreads::pieceBytes() && chunks > 1;
    LossFileWorkers workers(parallel ? unsigned(std::min<size_t>(LossFileThreads::threadCount(), chunks)) : 1);

    // The first chunk that failed, in file order, and how.
    std::atomic<size_t> failedAt{std::numeric_limits<size_t>::max()};
    std::vector<Failure> failures(chunks, Failure::None);
    auto fail = [&](size_t chunk, Failure how) {
        failures[chunk] = how;
        size_t seen = failedAt.load();
        while (chunk < seen && !failedAt.compare_exchange_weak(seen, chunk)) {
        }
    };
    // A vector of one chunk takes its memory in that chunk's job, so that the
    // largest inflate starts at once; others before any chunk inflates.
    std::array<size_t, VectorCount> chunksOf{};
    for (const ChunkLoad &chunk : plan.chunks)
        ++chunksOf[size_t(chunk.vector)];
    std::vector<int> shared;
    for (int v : vectors)
        if (chunksOf[size_t(v)] > 1)
            shared.push_back(v);
    workers.run(stepwise ? 0 : shared.size(), [&](size_t j) {
        const int v = shared[j];
        try {
            withVector(v, [&](auto &vector) { allocate(vector, size_t(plan.elements[size_t(v)])); });
        } catch (const std::bad_alloc &) {
            fail(plan.firstChunk[size_t(v)], Failure::Memory);
        }
    });
    // The calling thread reads through the stream's own file, which is left
    // where the walk ended.
    std::vector<StreamReader> readers(plan.path.isEmpty() ? 0 : workers.size());
    const qint64 walked = file ? file->pos() : 0;
    if (!readers.empty())
        readers[0].file = file;
    workers.run(chunks, [&](size_t j, unsigned w) {
        const size_t i = order[j];
        if (i >= failedAt.load())
            return;
        ChunkLoad &chunk = plan.chunks[i];
        uchar *target = nullptr;
        Failure failure = Failure::None;
        try {
            withVector(chunk.vector, [&](auto &vector) {
                if (stepwise)
                    vector.resize((chunk.offset + chunk.bytes) / sizeof(vector[0]));
                else if (chunksOf[size_t(chunk.vector)] == 1)
                    allocate(vector, size_t(plan.elements[size_t(chunk.vector)]));
                target = reinterpret_cast<uchar *>(vector.data()) + chunk.offset;
            });
            if (chunk.filePos >= 0)
                failure = inflateFromFile(readers[w], plan.path, chunk, target);
            else if (!inflateInto(chunk.stored.data() + 4, chunk.stored.size() - 4, target, chunk.bytes))
                failure = Failure::Inflate;
        } catch (const std::bad_alloc &) {
            failure = Failure::Memory;
        }
        if (failure != Failure::None) {
            fail(i, failure);
            return;
        }
        if (chunk.filePos >= 0)
            return;
        if (chunk.wordSize == 4)
            qFromBigEndian<quint32>(target, qsizetype(chunk.bytes / 4), target);
        else
            qFromBigEndian<quint64>(target, qsizetype(chunk.bytes / 8), target);
        std::vector<uchar>().swap(chunk.stored);
    });

    readers.clear();
    if (!plan.path.isEmpty())
        file->seek(walked);
    const size_t failed = failedAt.load();
    if (failed < chunks && failures[failed] == Failure::Inflate)
        corrupt(name, QStringLiteral("chunk does not uncompress to its %0 bytes").arg(plan.chunks[failed].bytes));
    if (failed < chunks && failures[failed] == Failure::CutShort)
        corrupt(name, QStringLiteral("chunk of %0 bytes cut short").arg(plan.chunks[failed].streamBytes + 4));
    if (failed < chunks || (!damage && outOfMemory))
        throw HN::Exception(QStringLiteral("LossFile::I::loadBinary()"),
                            QStringLiteral("Error: out of memory loading LossFile: '%0'").arg(name));
    if (damage)
        corrupt(name, *damage);

    // Every other operation trusts these: cells past the headers would never
    // be reached, and an index entry out of range or twice would be.
    const size_t rows = headers.size();
    for (const std::vector<qint32> &column : metaColumns)
        if (column.size() > rows)
            corrupt(name, QStringLiteral("meta column of %0 values for %1 rows").arg(column.size()).arg(rows));
    for (const std::vector<HNDecimal> &column : lossColumns)
        if (column.size() > rows)
            corrupt(name, QStringLiteral("loss column of %0 values for %1 rows").arg(column.size()).arg(rows));
    if (!index.empty()) {
        if (index.size() != rows)
            corrupt(name, QStringLiteral("index of %0 entries for %1 rows").arg(index.size()).arg(rows));
        std::vector<bool> seen(rows, false);
        for (quint64 p : index) {
            if (p >= rows || seen[p])
                corrupt(name, QStringLiteral("index names row %0 out of range or twice").arg(p));
            seen[p] = true;
        }
    }
    sorted = true;
}

void LossFile::I::saveBinary(const QString &path) const
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [&] { return QStringLiteral("LossFile::I::saveBinary() filename: %0").arg(path); });
    if (!sorted)
        throw HN::Exception(QStringLiteral("LossFile::I::saveBinary()"), QStringLiteral("Error: saving unsorted file"));

    // The old file stays as it was until the new one is complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw HN::Exception(QStringLiteral("LossFile::I::saveBinary()"),
                            QStringLiteral("Error: opening file for writing: %0").arg(path));
    QDataStream stream(&file);
    stream.setVersion(QDataStream::Qt_6_0);
    saveBinary(stream);
    if (!HN::SystemTools::commitSaveFile(file))
        throw HN::Exception(QStringLiteral("LossFile::I::saveBinary()"),
                            QStringLiteral("Error: writing file: %0 (%1)").arg(path, file.errorString()));
    HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("LossFile::I::saveBinary() complete"); });
}

void LossFile::I::saveBinary(QDataStream &stream) const
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("LossFile::I::saveBinary() QDataStream"); });
    auto failed = [&stream] {
        return HN::Exception(QStringLiteral("LossFile::I::saveBinary()"),
                             QStringLiteral("Error: writing file: %0").arg(deviceName(stream)));
    };

    stream << BinaryMagic << FormatVersion << iterations;

    std::vector<VectorRef> vectors;
    std::vector<ChunkJob> jobs;
    planVector(index, vectors, jobs);
    planVector(headers, vectors, jobs);
    for (const std::vector<qint32> &column : metaColumns)
        planVector(column, vectors, jobs);
    for (const std::vector<HNDecimal> &column : lossColumns)
        planVector(column, vectors, jobs);

    size_t totalBytes = 0;
    for (const ChunkJob &job : jobs)
        totalBytes += job.bytes;
    // Below one piece of work a save compresses on the calling thread.
    const unsigned threads = unsigned(std::min<size_t>(LossFileThreads::threadCount(), jobs.size()));
    std::unique_ptr<ParallelCompressor> parallel;
    if (threads > 1 && totalBytes >= LossFileThreads::pieceBytes())
        parallel = std::make_unique<ParallelCompressor>(jobs, threads);

    // Chunks are written in their order whoever compressed them, so the
    // bytes do not depend on the number of threads.
    std::vector<uchar> chunk;
    for (const VectorRef &vector : vectors) {
        HN::Logger::send(Sys, HN::Logger::Level::Debug, [] { return QStringLiteral("ZR saveVector()"); });
        stream << vector.count;
        for (size_t j = vector.firstJob; j < vector.firstJob + vector.jobCount; ++j) {
            const bool ok = parallel ? parallel->take(j, chunk) : compressChunk(jobs[j], chunk);
            if (!ok)
                throw HN::Exception(QStringLiteral("LossFile::I::saveBinary()"),
                                    QStringLiteral("Error: compressing LossFile: %0").arg(deviceName(stream)));
            if (stream.writeRawData(reinterpret_cast<const char *>(chunk.data()), int(chunk.size())) != int(chunk.size()))
                throw failed();
        }
        if (stream.status() != QDataStream::Ok)
            throw failed();
    }
    if (stream.status() != QDataStream::Ok)
        throw failed();
    HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("LossFile::I::saveBinary() QDataStream complete"); });
}

} // namespace ZR
