#pragma once

#include "framework/core/hnsetting.h"

#include <QString>
#include <QVariant>

#include <memory>

// The process-wide store of the user's settings. It reads every key of its
// backing store when created, answers reads and takes writes in memory, and
// writes everything back only when saved. Safe to use from any thread.
class HNSettingsStore
{
public:
    // Qt's native per-user settings of the organisation and application,
    // every key under the group.
    HNSettingsStore(const QString &application, const QString &group, const QString &organisation);
    // An INI file with every key at its top level.
    explicit HNSettingsStore(const QString &iniPath);
    // Drops the cache without saving.
    ~HNSettingsStore();

    HNSettingsStore(const HNSettingsStore &) = delete;
    HNSettingsStore &operator=(const HNSettingsStore &) = delete;

    // The cached value of key, else defaultValue (which is not stored).
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    // Replaces the cached value; nothing reaches the backing store before save().
    void setValue(const QString &key, const QVariant &value);
    // Writes every cached key to the backing store. Never removes a key.
    // False when the store could not be written in full: it is then left as
    // it was, and the failure is logged.
    bool save();

    // The value of the setting's key, or its default when the key is absent,
    // converted to T. A stored value that does not convert gives 0 or false,
    // not the default. Defined for int, bool and QString.
    template <typename T>
    T get(const HNSetting<T> &setting) const;

    // The setting's value through the process-wide store, or its default
    // when there is none.
    template <typename T>
    static T read(const HNSetting<T> &setting)
    {
        if (const HNSettingsStore *store = instance())
            return store->get(setting);
        return setting.defaultValue;
    }

    // Keeps the folder of fileName under the setting's key in the process-wide
    // store, if there is one, so that the next file dialog opens there.
    static void rememberFolder(const HNSetting<QString> &setting, const QString &fileName);

    // Not owned; the application context owns the store.
    static HNSettingsStore *instance();
    static void setInstance(HNSettingsStore *store);

private:
    class I;
    std::unique_ptr<I> d;
};

template <>
int HNSettingsStore::get<int>(const HNSetting<int> &setting) const;
template <>
bool HNSettingsStore::get<bool>(const HNSetting<bool> &setting) const;
template <>
QString HNSettingsStore::get<QString>(const HNSetting<QString> &setting) const;
