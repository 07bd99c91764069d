/*
 * Sorts the process arguments in one pass into an action, a list of setup links and the first
 * argument not understood, and supplies the help and version texts. Parsing prints nothing and
 * starts nothing; the caller acts on the result. The action leaves run at most once, so the
 * earliest argument that changes it decides, while intact links are still collected after that.
 */
#include "app/CommandLine.h"

#include "config/BuildConfig.h"

#include <cctype>

namespace velmora {

namespace {

bool isSetupLink(const std::string& argument)
{
    static const std::string scheme = "velmora:";
    // Keeps the index in the loop below inside the argument; a bare "velmora:" is long enough and
    // counts as a link.
    if (argument.size() < scheme.size())
        return false;
    // Only the argument is lowered, so the scheme above must stay in lower case; "Velmora:x"
    // matches. The cast is needed because std::tolower is undefined for negative values, which
    // bytes of UTF-8 text can be as plain char.
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(argument[i])) != scheme[i])
            return false;
    return true;
}

// C0 controls, DEL, and the C1 controls as UTF-8 encodes them.
bool hasControlCharacters(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f)
            return true;
        // U+0085 arrives as c2 85 and is caught, while c2 a0, a no-break space, passes. The size
        // check keeps a trailing 0xc2 from reading past the end.
        if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9f)
            return true;
    }
    return false;
}

} // namespace

CommandLine CommandLine::parse(const std::vector<std::string>& arguments)
{
    CommandLine line;
    for (const auto& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            // The first informational option wins; a usage error found before it stands.
            if (line.action == Action::run)
                line.action = Action::help;
        } else if (argument == "--version" || argument == "-V") {
            if (line.action == Action::run)
                line.action = Action::version;
        } else if (isSetupLink(argument)) {
            if (hasControlCharacters(argument)) {
                if (line.action == Action::run)
                    line.action = Action::brokenLink;
            } else {
                line.links.push_back(argument);
            }
        } else if (line.action == Action::run) {
            // A desktop entry passes links only; anything else is a typing slip worth naming.
            line.action = Action::usageError;
            // Written only together with usageError, so it stays empty when, say, --help came
            // first.
            line.unknown = argument;
        }
    }
    return line;
}

std::string CommandLine::usage()
{
    return "Использование: velmora [ССЫЛКА-УСТАНОВКИ]\n"
           "Диктовка по нажатию клавиши: зажмите горячую клавишу, говорите, отпустите —\n"
           "текст появится там, где курсор. Значок живёт в области уведомлений.\n"
           "\n"
           "  velmora:…           ссылка установки с ключом доступа (передаётся уже\n"
           "                      запущенной Velmora, если она есть)\n"
           "  --press, --release  команды запущенной Velmora для привязки к клавишам\n"
           "  --toggle, --cancel  в настройках рабочего стола (начать, закончить,\n"
           "                      переключить, отменить запись)\n"
           "  -h, --help          показать эту справку и выйти\n"
           "  -V, --version       показать версию и выйти\n"
           "\n"
           "Настройки: $XDG_CONFIG_HOME/KivoDictation/config.json (обычно ~/.config/…)\n";
}

std::string CommandLine::versionLine()
{
    return std::string("velmora ") + build::kVersion + "\n";
}

} // namespace velmora
