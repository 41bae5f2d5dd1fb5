// The settings store's persistent backend: an INI file of the user's configuration folder
// (organisation "Tolvereth", application "vantorelle"), booleans kept as the texts "True"/"False".
#pragma once

#include "app/SettingsStore.h"

#include <memory>

class QSettings;

class QtSettingsBackend : public SettingsBackend
{
public:
    QtSettingsBackend();              // the user's own file
    explicit QtSettingsBackend(const char* iniPath);   // a given file (tests)
    ~QtSettingsBackend() override;
    std::optional<std::u16string> readText(const std::u16string& key) override;
    std::optional<int32_t> readInt(const std::u16string& key) override;
    void writeText(const std::u16string& key, const std::u16string& value) override;
    void writeInt(const std::u16string& key, int32_t value) override;
    void sync() override;

private:
    std::unique_ptr<QSettings> settings_;
};
