/*
 * Carries the store's text and number calls over to one QSettings object that lives as long as the
 * backend. A missing key reads as no value, which leaves the default to the caller. Writes may
 * stay in memory until sync or until QSettings writes them itself.
 */
#include "desktop/QtSettingsBackend.h"

#include <QSettings>
#include <QString>

namespace {

QString Key(const std::u16string& key)
{
    return QString::fromUtf16(key.data(), qsizetype(key.size()));
}

} // namespace

QtSettingsBackend::QtSettingsBackend()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Tolvereth", "vantorelle"))
{
}

QtSettingsBackend::QtSettingsBackend(const char* iniPath)
    : settings_(std::make_unique<QSettings>(QString::fromUtf8(iniPath), QSettings::IniFormat))
{
}

// Defined here because destroying the unique_ptr needs the full QSettings type, which the header
// only declares.
QtSettingsBackend::~QtSettingsBackend() = default;

std::optional<std::u16string> QtSettingsBackend::readText(const std::u16string& key)
{
    QVariant value = settings_->value(Key(key));
    if (!value.isValid())
        return std::nullopt;
    return value.toString().toStdU16String();
}

std::optional<int32_t> QtSettingsBackend::readInt(const std::u16string& key)
{
    QVariant value = settings_->value(Key(key));
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    // Parsed from text, as INI values read back as strings: " 42 " gives 42, while "12.5" and
    // "2147483648" fail.
    int n = value.toString().trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;   // an entry that is not a number counts as absent
    return int32_t(n);
}

void QtSettingsBackend::writeText(const std::u16string& key, const std::u16string& value)
{
    settings_->setValue(Key(key), QString::fromUtf16(value.data(), qsizetype(value.size())));
}

void QtSettingsBackend::writeInt(const std::u16string& key, int32_t value)
{
    settings_->setValue(Key(key), int(value));
}

void QtSettingsBackend::sync()
{
    settings_->sync();
}
