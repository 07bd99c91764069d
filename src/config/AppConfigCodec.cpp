#include "config/AppConfig.h"
#include "config/Utf8Text.h"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>

// The JSON side of the settings: what `save` writes and how `load` judges a file.

namespace velmora {

namespace {

using nlohmann::json;

platform::PlatformError jsonError(int code, std::string description)
{
    return {"JSON", code, std::move(description)};
}

std::string typeName(const json& value)
{
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "логическое значение";
    case json::value_t::string:
        return "строка";
    case json::value_t::array:
        return "массив";
    case json::value_t::object:
        return "объект";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
        return "число";
    default:
        return "неизвестное значение";
    }
}

// "line L, position C" of a byte offset, counted in characters so that Cyrillic text in the
// file does not shift the column.
std::string whereIs(const std::string& bytes, std::size_t offset)
{
    offset = std::min(offset, bytes.size());
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '\n') {
            ++line;
            column = 1;
        } else if ((b & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "строка " + std::to_string(line) + ", позиция " + std::to_string(column);
}

std::optional<std::size_t> firstInvalidUTF8(const std::string& bytes)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t at = i;
        UChar32 c;
        U8_NEXT(data, i, length, c);
        if (c < 0)
            return static_cast<std::size_t>(at);
    }
    return std::nullopt;
}

// A replacement key as a message may quote it: a key can be a whole page of text, the menu
// line that shows the message cannot.
std::string quotedPrefix(const std::string& key)
{
    constexpr std::size_t kQuotedLimit = 40;
    return Utf8Text::shortened(key, kQuotedLimit);
}

// Reads the known keys in field order; the first problem rejects the whole file. Problems name
// the key and the JSON types only, never a value, so the access key cannot leak into a message.
class Reader {
public:
    explicit Reader(const json& document) : document_(document) {}
    std::optional<std::string> problem;

    template <typename T> void take(const char* key, T& field)
    {
        const json* value = present(key);
        if (!value)
            return;
        if (!holds<T>(*value)) {
            problem = wrongType(key, expected<T>(), *value);
            return;
        }
        field = value->get<T>();
    }

    void take(const char* key, std::optional<std::string>& field)
    {
        std::string value;
        const json* found = present(key);
        take(key, value);
        // An empty name names no device: the system default, as when the key is absent.
        if (found && !problem && !value.empty())
            field = std::move(value);
    }

    void take(const char* key, std::map<std::string, std::string>& field)
    {
        const json* value = present(key);
        if (!value)
            return;
        if (!value->is_object()) {
            problem = wrongType(key, "ожидался объект со строками", *value);
            return;
        }
        std::map<std::string, std::string> table;
        for (const auto& [from, to] : value->items()) {
            if (!to.is_string()) {
                problem = wrongType(key, "для «" + quotedPrefix(from) + "» ожидалась строка", to);
                return;
            }
            table.emplace(from, to.get<std::string>());
        }
        field = std::move(table);
    }

private:
    const json& document_;

    const json* present(const char* key) const
    {
        if (problem)
            return nullptr;
        const auto found = document_.find(key);
        if (found == document_.end() || found->is_null())
            return nullptr;
        return &*found;
    }
    template <typename T> static bool holds(const json& value)
    {
        if constexpr (std::is_same_v<T, bool>)
            return value.is_boolean();
        else
            return value.is_string();
    }
    template <typename T> static std::string expected()
    {
        // The verb agrees with its noun: "ожидалась строка", "ожидалось логическое значение".
        return std::is_same_v<T, bool> ? "ожидалось логическое значение (true или false)"
                                       : "ожидалась строка";
    }
    static std::string wrongType(const char* key, const std::string& expectation, const json& found)
    {
        return std::string("ключ «") + key + "»: " + expectation + ", а в файле — " + typeName(found);
    }
};

} // namespace

Result<std::string> AppConfig::encode() const
{
    // nlohmann's object is an ordered map by byte value: keys, including those of
    // `replacements`, come out sorted, and '/' is never escaped.
    json document = json::object();
    document["apiKey"] = apiKey;
    document["hotkey"] = hotkey;
    document["mode"] = mode;
    document["prettify"] = prettify;
    document["language"] = language;
    document["tapToToggle"] = tapToToggle;
    document["restoreClipboard"] = restoreClipboard;
    document["showHUD"] = showHUD;
    document["sounds"] = sounds;
    document["addLeadingSpace"] = addLeadingSpace;
    document["replacements"] = replacements;
    // Optional: written only once the user has entries, so a default file keeps its eleven keys.
    if (!pasteChords.empty())
        document["pasteChords"] = pasteChords;
    document["microphone"] = microphone ? json(*microphone) : json(nullptr);
    // Optional as well: only a chosen microphone has a name worth remembering.
    if (microphone && microphoneDescription)
        document["microphoneDescription"] = *microphoneDescription;
    if (!remoteDesktopRestoreToken.empty())
        document["remoteDesktopRestoreToken"] = remoteDesktopRestoreToken;
    try {
        return document.dump(2) + "\n";
    } catch (const json::type_error& error) {
        return Error(jsonError(error.id, "в настройках есть текст не в кодировке UTF-8"));
    }
}

Result<AppConfig> AppConfig::decode(const std::string& bytes)
{
    if (bytes.size() > INT32_MAX)
        return Error(jsonError(101, "файл слишком большой"));
    if (Utf8Text::trimmed(bytes).empty())
        return Error(jsonError(101, "файл пуст"));
    if (const auto at = firstInvalidUTF8(bytes))
        return Error(jsonError(101, "текст не в кодировке UTF-8 (" + whereIs(bytes, *at) + ")"));

    json document;
    try {
        document = json::parse(bytes);
    } catch (const json::parse_error& error) {
        const std::size_t at = error.byte > 0 ? error.byte - 1 : 0;
        return Error(jsonError(error.id, "ошибка синтаксиса JSON (" + whereIs(bytes, at) + ")"));
    } catch (const json::out_of_range& error) {
        // A number beyond a double, anywhere in the file, even under a key we ignore.
        return Error(jsonError(error.id, "число вне допустимого диапазона"));
    } catch (const json::exception& error) {
        // Whatever else the library throws is a file we cannot use, never a reason to stop.
        return Error(jsonError(error.id, "файл не читается как JSON"));
    }
    if (!document.is_object())
        return Error(jsonError(302, "ожидался объект JSON, а в файле — " + typeName(document)));

    AppConfig config;
    Reader reader(document);
    reader.take("apiKey", config.apiKey);
    reader.take("hotkey", config.hotkey);
    reader.take("mode", config.mode);
    reader.take("prettify", config.prettify);
    reader.take("language", config.language);
    reader.take("tapToToggle", config.tapToToggle);
    reader.take("restoreClipboard", config.restoreClipboard);
    reader.take("showHUD", config.showHUD);
    reader.take("sounds", config.sounds);
    reader.take("addLeadingSpace", config.addLeadingSpace);
    reader.take("replacements", config.replacements);
    reader.take("pasteChords", config.pasteChords);
    reader.take("microphone", config.microphone);
    reader.take("microphoneDescription", config.microphoneDescription);
    reader.take("remoteDesktopRestoreToken", config.remoteDesktopRestoreToken);
    if (reader.problem)
        return Error(jsonError(302, *reader.problem));
    config.apiKey = Utf8Text::trimmed(config.apiKey);
    return config;
}

} // namespace velmora
