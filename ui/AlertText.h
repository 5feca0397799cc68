// Fitting the alert's lines into its width: a command line keeps its program's file name
// and loses the middle of its folder; a sentence is cut after a whole word. Both mark a cut
// with an ellipsis; the tool tips keep the whole texts.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace keelhold {

using TextMeasure = std::function<int32_t(const std::string&)>;

inline constexpr const char* kEllipsis = "\xE2\x80\xA6"; // U+2026

// No line of the alert shows more than this many bytes of a text, whatever the font: a text
// is cut to it before anything is measured, so that fitting costs O(n log n) at most.
inline constexpr size_t kMaxShownBytes = 2048;

// The first (or last) kMaxShownBytes of a text, cut at a character boundary.
std::string shownHead(const std::string& text);
std::string shownTail(const std::string& text);

// Every fitting below measures O(log n) candidates: each search is a binary search over a
// cut that only ever makes the text narrower.

// A sentence that fits, cut after the last whole word that fits and marked with an
// ellipsis. A first word longer than the whole width is cut inside it.
std::string fitAtWord(const std::string& text, const TextMeasure& measure, int32_t maxWidth);

// A command line that fits: the program path's folder loses characters from its middle
// first ("C:\Program Files\…\Tool\tool.exe /x"), then the arguments from their end; the
// file name stays whole unless it alone is wider than the line.
std::string fitCommandLine(const std::string& command, const std::string& programPath,
                           const TextMeasure& measure, int32_t maxWidth);

// The first line of a blocked-entry alert: the program's file name, then the entry's name
// when it says something else ("tool.exe (Acme Tool)").
std::string entryHeadline(const std::string& entryName, const std::string& programPath);

// The detail line: where the entry was written (a Startup-folder item: placed) and, when
// known, who published it.
std::string entryDetailLine(const std::string& readableLocation, const std::string& publisher,
                            bool placedInFolder = false);

// The alert window's own text, for screen readers and window lists: the title and what the
// alert is about ("<title>: <first line>"), the first line cut to a readable length.
std::string alertWindowName(const std::string& title, const std::string& firstLine);

} // namespace keelhold
