// Word and middle cuts for the alert's lines.
#include "ui/AlertText.h"

#include "services/Text.h"

namespace keelhold {

namespace {

size_t sequenceStart(const std::string& s, size_t at) {
    while (at > 0 && at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

// The longest prefix (cut at a character boundary) that, with the ellipsis, fits.
std::string cutEnd(const std::string& text, const TextMeasure& measure, int32_t maxWidth) {
    size_t n = text.size();
    while (n > 0 && measure(text.substr(0, n) + kEllipsis) > maxWidth)
        n = sequenceStart(text, n - 1);
    return text.substr(0, n) + kEllipsis;
}

std::string stem(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

} // namespace

std::string fitAtWord(const std::string& text, const TextMeasure& measure, int32_t maxWidth) {
    if (measure(text) <= maxWidth)
        return text;
    // Cut points: before each blank that follows a word.
    size_t best = std::string::npos;
    for (size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at + 1)) {
        const std::string head = trim(text.substr(0, at));
        if (head.empty())
            continue;
        if (measure(head + kEllipsis) > maxWidth)
            break;
        best = at;
    }
    if (best == std::string::npos)
        return cutEnd(text, measure, maxWidth);
    std::string head = trim(text.substr(0, best));
    // No dangling punctuation before the ellipsis.
    while (!head.empty() && (head.back() == ',' || head.back() == ':' || head.back() == '-'))
        head = trim(head.substr(0, head.size() - 1));
    return head + kEllipsis;
}

std::string fitCommandLine(const std::string& command, const std::string& programPath,
                           const TextMeasure& measure, int32_t maxWidth) {
    if (measure(command) <= maxWidth)
        return command;
    // Where the program path stands in the command (quotes may surround it).
    size_t at = command.find(programPath);
    if (programPath.empty() || at == std::string::npos) {
        const size_t lower = foldCase(command).find(foldCase(programPath));
        if (programPath.empty() || lower == std::string::npos)
            return cutEnd(command, measure, maxWidth);
        at = lower;
    }
    const size_t slash = command.find_last_of('\\', at + programPath.size() - 1);
    const size_t nameStart = slash == std::string::npos || slash < at ? at : slash + 1;
    const std::string head = command.substr(0, nameStart); // quote, drive and folders
    const std::string tail = command.substr(nameStart);    // file name and arguments
    const std::string fileName = programPath.substr(programPath.find_last_of('\\') + 1);

    // The folder loses its middle: its first component stays, then as much of its end as fits.
    const size_t firstSlash = head.find('\\');
    const size_t keepFront = firstSlash == std::string::npos ? 0 : firstSlash + 1;
    const std::string front = head.substr(0, keepFront);
    const std::string middle = head.substr(keepFront);
    for (size_t drop = 1; drop <= middle.size(); ++drop) {
        if (drop < middle.size() && (static_cast<unsigned char>(middle[drop]) & 0xC0) == 0x80)
            continue; // inside a character
        const std::string candidate = front + kEllipsis + middle.substr(drop) + tail;
        if (measure(candidate) <= maxWidth)
            return candidate;
    }
    // Still too wide: the shortest folder, then the arguments cut from their end.
    const std::string shortHead = front + kEllipsis;
    const size_t argsAt = tail.size() > fileName.size() ? fileName.size() : tail.size();
    const std::string withName = shortHead + tail.substr(0, argsAt);
    if (measure(withName + kEllipsis) <= maxWidth && argsAt < tail.size())
        return cutEnd(shortHead + tail, measure, maxWidth);
    if (measure(withName) <= maxWidth)
        return withName;
    if (measure(fileName) <= maxWidth)
        return fileName;
    return cutEnd(fileName, measure, maxWidth);
}

std::string entryHeadline(const std::string& entryName, const std::string& programPath) {
    const size_t slash = programPath.find_last_of('\\');
    const std::string fileName =
        slash == std::string::npos ? programPath : programPath.substr(slash + 1);
    if (fileName.empty())
        return entryName;
    if (entryName.empty() || equalsIgnoringCase(stem(fileName), entryName) ||
        equalsIgnoringCase(fileName, entryName))
        return fileName;
    return fileName + " (" + entryName + ")";
}

std::string entryDetailLine(const std::string& readableLocation, const std::string& publisher) {
    std::string line = "Written to " + readableLocation;
    if (!publisher.empty())
        line += " \xC2\xB7 " + publisher; // middle dot
    return line;
}

} // namespace keelhold
