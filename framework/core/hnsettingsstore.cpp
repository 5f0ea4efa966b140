#include "framework/core/hnsettingsstore.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QSettings>

#include <atomic>

namespace {
std::atomic<HNSettingsStore *> s_instance{nullptr};
}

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

// Write errors are not reported: the changes are lost, as on a failed exit.
void HNSettingsStore::save()
{
    QMutexLocker lock(&d->mutex);
    if (d->isNative()) {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, d->organisation, d->application);
        settings.beginGroup(d->group);
        for (auto it = d->cache.cbegin(); it != d->cache.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.endGroup();
        settings.sync();
        return;
    }
    QSettings settings(d->iniPath, QSettings::IniFormat);
    for (auto it = d->cache.cbegin(); it != d->cache.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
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
