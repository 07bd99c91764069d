#include "app/SettingsStore.h"

#include <filesystem>
#include <system_error>

namespace velmora {

void SettingsStore::load(platform::Paths& paths)
{
    auto loaded = AppConfig::load(paths);
    config_ = std::move(loaded.config);
    error_ = std::move(loaded.message);
    fileRejected_ = error_.has_value();
}

std::optional<std::string> SettingsStore::save(platform::Paths& paths)
{
    // The file that failed to load holds the user's settings: it is kept, never overwritten.
    const auto saved = config_.saveKeeping(paths, fileRejected_);
    if (saved.movedAside) {
        fileRejected_ = false;
        error_ = "config.json с ошибкой перенесён в " + *saved.movedAside;
    }
    if (saved.error)
        return "Не удалось сохранить config.json: " + saved.error->description();
    fileRejected_ = false;
    return std::nullopt;
}

void SettingsStore::createIfMissing(platform::Paths& paths) const
{
    std::error_code ignored;
    if (!std::filesystem::exists(AppConfig::filePath(paths), ignored))
        (void)config_.save(paths); // a failure still lets the open request go out
}

} // namespace velmora
