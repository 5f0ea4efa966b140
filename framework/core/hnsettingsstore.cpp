#include "framework/core/hnsettingsstore.h"

#include "framework/core/hnlogger.h"
#include "framework/core/hnsystemtools.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QUuid>

#include <atomic>

namespace {
std::atomic<HNSettingsStore *> s_instance{nullptr};

// The file a write reaches: QSettings writes through links, and so does save.
QString resolvedPath(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 32 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

// QSettings replaces its file even when the disk refused the last bytes, and
// then reports no error. So it writes a sibling file, which is read back and
// takes the file's place only when whole; on any failure the file stays as it
// was. The result is what QSettings itself would have written: the file's own
// keys with the cached ones set over them (under group, when given).
bool writeIni(const QString &path, const QString &group, const QMap<QString, QVariant> &cache, QString *problem)
{
    const QString target = resolvedPath(path);
    const QString id = QUuid::createUuid().toString(QUuid::Id128).left(12);
    // QSettings remembers what it wrote under a name and would answer a read
    // of that name from memory: the read-back takes another name.
    const QString written = QStringLiteral("%0.%1.new").arg(target, id);
    const QString check = QStringLiteral("%0.%1.check").arg(target, id);
    const auto fail = [&](const QString &why) {
        QFile::remove(written);
        QFile::remove(check);
        *problem = why;
        return false;
    };

    QStringList keys;
    {
        QSettings staged(written, QSettings::IniFormat);
        if (QFileInfo::exists(target)) {
            const QSettings old(target, QSettings::IniFormat);
            const QStringList oldKeys = old.allKeys();
            for (const QString &key : oldKeys)
                staged.setValue(key, old.value(key));
        }
        if (!group.isEmpty())
            staged.beginGroup(group);
        for (auto it = cache.cbegin(); it != cache.cend(); ++it)
            staged.setValue(it.key(), it.value());
        if (!group.isEmpty())
            staged.endGroup();
        keys = staged.allKeys();
        if (keys.isEmpty())
            return true; // nothing to write, and QSettings writes no file
        staged.sync();
        if (staged.status() != QSettings::NoError)
            return fail(QStringLiteral("writing '%0' failed").arg(written));
    }
    if (!QFile::rename(written, check))
        return fail(QStringLiteral("'%0' could not be renamed").arg(written));

    // A file cut short lacks keys, or ends inside its last line.
    QFile file(check);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const QSettings readBack(check, QSettings::IniFormat);
    const QStringList readKeys = readBack.allKeys();
    if (readBack.status() != QSettings::NoError || !bytes.endsWith('\n')
        || QSet<QString>(readKeys.cbegin(), readKeys.cend()) != QSet<QString>(keys.cbegin(), keys.cend()))
        return fail(QStringLiteral("'%0' was not written in full").arg(written));

    if (QFileInfo::exists(target))
        QFile::setPermissions(check, QFile::permissions(target));
    QString why;
    if (!HN::SystemTools::replaceFile(check, target, &why))
        return fail(QStringLiteral("'%0' could not replace it: %1").arg(check, why));
    return true;
}

} // namespace

class HNSettingsStore::I
{
public:
    QString application;
    QString group;
    QString organisation;
    QString iniPath;
    QMap<QString, QVariant> cache;
    mutable QMutex mutex;

    bool isNative() const { return iniPath.isEmpty(); }
    void load();
};

// A backing store that cannot be read leaves the cache empty: the defaults apply.
void HNSettingsStore::I::load()
{
    cache.clear();
    if (isNative()) {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, organisation, application);
        settings.beginGroup(group);
        const QStringList keys = settings.allKeys();
        for (const QString &key : keys)
            cache.insert(key, settings.value(key));
        return;
    }
    if (!QFile::exists(iniPath))
        return;
    QSettings settings(iniPath, QSettings::IniFormat);
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys)
        cache.insert(key, settings.value(key));
}

HNSettingsStore::HNSettingsStore(const QString &application, const QString &group, const QString &organisation)
    : d(std::make_unique<I>())
{
    d->application = application;
    d->group = group;
    d->organisation = organisation;
    d->load();
}

HNSettingsStore::HNSettingsStore(const QString &iniPath)
    : d(std::make_unique<I>())
{
    d->iniPath = iniPath;
    d->load();
}

HNSettingsStore::~HNSettingsStore() = default;

QVariant HNSettingsStore::value(const QString &key, const QVariant &defaultValue) const
{
    QMutexLocker lock(&d->mutex);
    const auto it = d->cache.constFind(key);
    return it == d->cache.constEnd() ? defaultValue : it.value();
}

void HNSettingsStore::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&d->mutex);
    d->cache.insert(key, value);
}

bool HNSettingsStore::save()
{
    QMutexLocker lock(&d->mutex);
    // Qt's native format on this platform is an INI file of the user's.
    const QString path = d->isNative()
                             ? QSettings(QSettings::NativeFormat, QSettings::UserScope, d->organisation, d->application)
                                   .fileName()
                             : d->iniPath;
    QString problem;
    if (writeIni(path, d->isNative() ? d->group : QString(), d->cache, &problem))
        return true;
    HN::Logger::send(HN::Logger::SysApplication, HN::Logger::Level::Error, [&] {
        return QStringLiteral("HNSettingsStore::save() Error: The settings could not be saved to '%0' (%1); "
                              "the file is left as it was")
            .arg(path, problem);
    });
    return false;
}

// The native store on Linux is a text file, so stored numbers and truth
// values come back as text: conversion is the normal path, not the exception.
template <>
int HNSettingsStore::get<int>(const HNSetting<int> &setting) const
{
    const QVariant stored = value(setting.key, setting.defaultValue);
    if (stored.metaType().id() == QMetaType::Int)
        return stored.toInt();
    bool ok = false;
    // QVariant's own text conversion wraps numbers beyond the int range
    // instead of refusing them; QString's refuses them.
    const int result = stored.metaType().id() == QMetaType::QString ? stored.toString().toInt(&ok)
                                                                     : stored.toInt(&ok);
    return ok ? result : 0;
}

template <>
bool HNSettingsStore::get<bool>(const HNSetting<bool> &setting) const
{
    const QVariant stored = value(setting.key, setting.defaultValue);
    if (stored.metaType().id() == QMetaType::Bool)
        return stored.toBool();
    QVariant converted = stored;
    if (!converted.convert(QMetaType::fromType<bool>()))
        return false;
    return converted.toBool();
}

template <>
QString HNSettingsStore::get<QString>(const HNSetting<QString> &setting) const
{
    return value(setting.key, setting.defaultValue).toString();
}

HNSettingsStore *HNSettingsStore::instance()
{
    return s_instance.load();
}

void HNSettingsStore::setInstance(HNSettingsStore *store)
{
    s_instance.store(store);
}

void HNSettingsStore::rememberFolder(const HNSetting<QString> &setting, const QString &fileName)
{
    if (HNSettingsStore *store = instance())
        store->setValue(setting.key, QFileInfo(fileName).absolutePath());
}
