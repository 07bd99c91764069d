#include "config/AppConfig.h"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velmora {

namespace {

using nlohmann::json;

const char* const kUnreadable = "config.json не читается: ";

platform::PlatformError systemError(int code)
{
    return {"POSIX", code, std::generic_category().message(code)};
}

platform::PlatformError jsonError(int code, std::string description)
{
    return {"JSON", code, std::move(description)};
}

// Trims by the Unicode White_Space property, which covers line breaks (U+000A–000D, U+0085,
// U+2028, U+2029) and the wide and non-breaking spaces that come along with a pasted key.
std::string trimmedWhiteSpace(const std::string& text)
{
    if (text.size() > INT32_MAX)
        return text;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = previous;
    }
    return text.substr(start, end - start);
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

    void take(const char* key, std::map<std::string, std::string>& field)
    {
        const json* value = present(key);
        if (!value)
            return;
        if (!value->is_object()) {
            problem = wrongType(key, "объект со строками", *value);
            return;
        }
        std::map<std::string, std::string> table;
        for (const auto& [from, to] : value->items()) {
            if (!to.is_string()) {
                problem = wrongType(key, "для «" + from + "» строка", to);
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
        return std::is_same_v<T, bool> ? "логическое значение (true или false)" : "строка";
    }
    static std::string wrongType(const char* key, const std::string& wanted, const json& found)
    {
        return std::string("ключ «") + key + "»: ожидалось " + wanted + ", а в файле — " + typeName(found);
    }
};

enum class ReadStatus { ok, missing, failed };

struct ReadOutcome {
    ReadStatus status = ReadStatus::ok;
    std::string bytes;
    std::string reason;
};

ReadOutcome readWholeFile(const std::string& path)
{
    // O_NONBLOCK keeps a FIFO in the file's place from hanging the start-up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT)
            return {ReadStatus::missing, {}, {}};
        return {ReadStatus::failed, {}, systemError(code).description};
    }
    ReadOutcome outcome;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        outcome = {ReadStatus::failed, {}, systemError(errno).description};
    } else if (S_ISDIR(info.st_mode)) {
        outcome = {ReadStatus::failed, {}, systemError(EISDIR).description};
    } else if (!S_ISREG(info.st_mode)) {
        outcome = {ReadStatus::failed, {}, "это не обычный файл"};
    } else {
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                outcome.bytes.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0) {
                break;
            } else if (errno != EINTR) {
                outcome = {ReadStatus::failed, {}, systemError(errno).description};
                break;
            }
        }
    }
    ::close(fd);
    return outcome;
}

std::optional<platform::PlatformError> writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return systemError(errno);
        }
        done += static_cast<std::size_t>(wrote);
    }
    return std::nullopt;
}

// A reader (the user's editor, our own next load) sees either the old file or the new one,
// never a partial one: the text goes to a temporary file beside it, reaches the disk, and is
// renamed over the old one. mkostemp creates the file as 0600, so the key is never readable
// by others, not even for a moment.
std::optional<platform::PlatformError> replaceAtomically(const std::string& folder, const std::string& path,
                                                         const std::string& text)
{
    std::string pattern = folder + "/.config.json.XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return systemError(errno);

    auto failure = writeAll(fd, text);
    if (!failure && ::fsync(fd) != 0)
        failure = systemError(errno);
    if (::close(fd) != 0 && !failure)
        failure = systemError(errno);
    if (!failure && ::rename(temporary.data(), path.c_str()) != 0)
        failure = systemError(errno);
    if (failure) {
        ::unlink(temporary.data());
        return failure;
    }

    // The rename itself reaches the disk with the folder; if that fails the file is still whole.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

} // namespace

std::string AppConfig::folderPath(platform::Paths& paths)
{
    return paths.applicationSupportDirectory() + "/KivoDictation";
}

std::string AppConfig::filePath(platform::Paths& paths)
{
    return folderPath(paths) + "/config.json";
}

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
    if (trimmedWhiteSpace(bytes).empty())
        return Error(jsonError(101, "файл пуст"));
    if (const auto at = firstInvalidUTF8(bytes))
        return Error(jsonError(101, "текст не в кодировке UTF-8 (" + whereIs(bytes, *at) + ")"));

    json document;
    try {
        document = json::parse(bytes);
    } catch (const json::parse_error& error) {
        const std::size_t at = error.byte > 0 ? error.byte - 1 : 0;
        return Error(jsonError(error.id, "ошибка синтаксиса JSON (" + whereIs(bytes, at) + ")"));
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
    if (reader.problem)
        return Error(jsonError(302, *reader.problem));
    config.apiKey = trimmedWhiteSpace(config.apiKey);
    return config;
}

AppConfig::Loaded AppConfig::load(platform::Paths& paths)
{
    const ReadOutcome read = readWholeFile(filePath(paths));
    switch (read.status) {
    case ReadStatus::missing:
        // First start: the file appears with the defaults so the user has something to edit.
        (void)AppConfig{}.save(paths);
        return {AppConfig{}, std::nullopt};
    case ReadStatus::failed:
        // Something is there that we cannot read; it is the user's, so it is not replaced.
        return {AppConfig{}, kUnreadable + read.reason};
    case ReadStatus::ok:
        break;
    }
    auto decoded = decode(read.bytes);
    if (auto* error = std::get_if<Error>(&decoded))
        return {AppConfig{}, kUnreadable + error->description()};
    return {std::get<AppConfig>(std::move(decoded)), std::nullopt};
}

std::optional<Error> AppConfig::save(platform::Paths& paths) const
{
    const std::string folder = folderPath(paths);
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    if (created)
        return Error(systemError(created.value()));

    auto text = encode();
    if (auto* error = std::get_if<Error>(&text))
        return *error;
    const std::string path = filePath(paths);
    if (auto failure = replaceAtomically(folder, path, std::get<std::string>(text)))
        return Error(*failure);
    // Already 0600 from mkostemp; a failure here does not undo a good save.
    (void)::chmod(path.c_str(), 0600);
    return std::nullopt;
}

} // namespace velmora
