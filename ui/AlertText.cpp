// Word and middle cuts for the alert's lines.
#include "ui/AlertText.h"

#include <vector>

#include "services/Text.h"

namespace keelhold {

namespace {

size_t sequenceStart(const std::string& s, size_t at) {
    while (at > 0 && at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

// The character boundaries of a text: 0, the start of each character after the first, and
// its size.
std::vector<size_t> boundaries(const std::string& s) {
    std::vector<size_t> out{0};
    for (size_t i = 1; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            out.push_back(i);
    if (!s.empty())
        out.push_back(s.size());
    return out;
}

// The longest prefix (cut at a character boundary) that, with the ellipsis, fits.
std::string cutEnd(const std::string& whole, const TextMeasure& measure, int32_t maxWidth) {
    const std::string text = shownHead(whole);
    const std::vector<size_t> cuts = boundaries(text);
    // cuts[0] (nothing) is taken even when the ellipsis alone is too wide.
    size_t lo = 0, hi = cuts.size() - 1;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo + 1) / 2;
        if (measure(text.substr(0, cuts[mid]) + kEllipsis) <= maxWidth)
            lo = mid;
        else
            hi = mid - 1;
    }
    return text.substr(0, cuts[lo]) + kEllipsis;
}

std::string stem(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

} // namespace

std::string shownHead(const std::string& text) {
    if (text.size() <= kMaxShownBytes)
        return text;
    return text.substr(0, sequenceStart(text, kMaxShownBytes));
}

std::string shownTail(const std::string& text) {
    if (text.size() <= kMaxShownBytes)
        return text;
    size_t at = text.size() - kMaxShownBytes;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        ++at;
    return text.substr(at);
}

std::string fitAtWord(const std::string& whole, const TextMeasure& measure, int32_t maxWidth) {
    if (whole.size() <= kMaxShownBytes && measure(whole) <= maxWidth)
        return whole;
    const std::string text = shownHead(whole);
    // Cut points: before each blank that follows a word; the longest head that fits.
    std::vector<size_t> cuts;
    for (size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at + 1))
        if (!trim(text.substr(0, at)).empty())
            cuts.push_back(at);
    size_t lo = 0, hi = cuts.size(); // cuts[0, lo) fit, cuts[hi, end) do not
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (measure(trim(text.substr(0, cuts[mid])) + kEllipsis) <= maxWidth)
            lo = mid + 1;
        else
            hi = mid;
    }
    const size_t best = lo == 0 ? std::string::npos : cuts[lo - 1];
    if (best == std::string::npos)
        return cutEnd(text, measure, maxWidth);
    std::string head = trim(text.substr(0, best));
    // No dangling punctuation before the ellipsis.
    while (!head.empty() && (head.back() == ',' || head.back() == ':' || head.back() == '-'))
        head = trim(head.substr(0, head.size() - 1));
    return head + kEllipsis;
}

std::string fitCommandLine(const std::string& whole, const std::string& programPath,
                           const TextMeasure& measure, int32_t maxWidth) {
    if (whole.size() <= kMaxShownBytes && measure(whole) <= maxWidth)
        return whole;
    // Past the program path, nothing beyond what a line can show matters.
    const size_t pathEnd = whole.find(programPath) == std::string::npos
                               ? 0
                               : whole.find(programPath) + programPath.size();
    const std::string command = whole.substr(0, pathEnd) + shownHead(whole.substr(pathEnd));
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
    // The fewest characters dropped from the middle's start that make the line fit: dropping
    // more only narrows it. cuts[i] is where the kept end of the middle starts.
    const std::vector<size_t> cuts = boundaries(middle);
    const auto keptFrom = [&](size_t i) {
        return front + kEllipsis + middle.substr(cuts[i]) + tail;
    };
    if (cuts.size() > 1 && measure(keptFrom(cuts.size() - 1)) <= maxWidth) {
        size_t lo = 1, hi = cuts.size() - 1; // hi fits
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (measure(keptFrom(mid)) <= maxWidth)
                hi = mid;
            else
                lo = mid + 1;
        }
        return keptFrom(hi);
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

std::string entryDetailLine(const std::string& readableLocation, const std::string& publisher,
                            bool placedInFolder) {
    std::string line = (placedInFolder ? "Placed in " : "Written to ") + readableLocation;
    if (!publisher.empty())
        line += " \xC2\xB7 " + publisher; // middle dot
    return line;
}

std::string alertWindowName(const std::string& title, const std::string& firstLine) {
    constexpr size_t kMaxNameBytes = 256;
    std::string about = firstLine;
    if (about.size() > kMaxNameBytes)
        about = about.substr(0, sequenceStart(about, kMaxNameBytes)) + kEllipsis;
    if (isBlank(about))
        return title;
    return title.empty() ? about : title + ": " + about;
}

} // namespace keelhold
