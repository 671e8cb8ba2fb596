#pragma once
// Property text: the human-edited text form of object properties, shared by
// PropertyTextWriter (save) and PropertyTextReader (load) and by the text
// utilities. This header holds the rules both sides must agree on: options,
// lexical rules, quoting and escapes, number text and the shapes of
// compound values.
//
// The text in brief:
//
//     Count=3                       a property: name, "=", value, line end
//     Name="two words"              a quoted string
//     Pos={1,2,3}                   a compound value (vector, colour...)
//     Items={                       a list: elements separated by ","
//         {                         an object element: a block of properties
//             Count=1
//         },
//         {
//             Count=2
//         }
//     }
//     #level=3                      pragmas (annotated descriptions only)
//     #group="Physics":2
//
// Strings and symbols are written raw when that reads back unchanged, else
// in double quotes; inside quotes a double quote is written \" and a
// backslash \\ (the reader undoes exactly these two escapes in quoted values;
// raw values are used as they stand). A string holding a line break, any
// other white space, one of the structural characters or beginning with "#"
// is quoted, so every string survives a write and a read.
#include "Base/Types.h"

class String;

// ---------------------------------------------------------------------------
// Options

enum PropertyTextOptions : uint32 {
    // Writer
    PTF_WRITE_ALL = 1,  // write even inside a quiet region (PushQuiet)
    PTF_PRETTY = 2,     // indent four spaces per depth, line breaks inside braces
    PTF_ANNOTATE = 4,   // annotated layout: headers, type marks, pragmas
    // Reader
    PTF_LENIENT = 2,  // no "Unknown property" report, floats not range-tested
};

// Spaces of indentation per nesting depth (pretty layout).
constexpr uint32 kPropertyTextIndent = 4;
// The level entries carry when no pragma set one (and the writer's base level).
constexpr uint32 kPropertyTextDefaultLevel = 3;
// The group number entries carry when no pragma set one.
constexpr uint32 kPropertyTextDefaultGroup = 1;
// Longest object path or instance name the reader accepts (characters).
constexpr uint32 kPropertyTextMaxPathLength = 260;

// Pragma names ("#level=3", "#group=Physics:2").
constexpr const char kPropertyTextLevelPragma[] = "level";
constexpr const char kPropertyTextGroupPragma[] = "group";

// Type marks of the annotated layout: "%" followed by one of these before a value.
constexpr char kTypeMarkSigned = 'i';    // signed integers
constexpr char kTypeMarkUnsigned = 'u';  // unsigned integers and colour components
constexpr char kTypeMarkFloat = 'g';
constexpr char kTypeMarkBool = 'b';
constexpr char kTypeMarkString = 's';  // strings and symbols
constexpr char kTypeMarkEnum = 'S';

// ---------------------------------------------------------------------------
// Lexical rules

// White space as the C library's isspace sees it in the "C" locale: space,
// tab, line feed, vertical tab, form feed, carriage return.
constexpr bool IsPropertyTextSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips the quoted run that opens at `quote` (which points at a double quote)
// within [quote, end). Inside a run a backslash takes the next character with
// it, so \" does not end the run. Returns the position just after the
// closing quote and sets *closed; when the run never closes the opening quote
// is an ordinary character: *closed is false and the result is where plain
// scanning resumes (after the opening quote, or after the last escaped quote
// passed on the way, past which no double quote remains in the range).
const char* SkipQuotedRun(const char* quote, const char* end, bool* closed);

// ---------------------------------------------------------------------------
// Strings

// True when a string must be written in double quotes to read back
// unchanged: it is empty, holds white space or one of , ; = { } " % |, or
// begins with "#".
bool PropertyTextNeedsQuotes(const char* text, uint32 length);

// Appends the text of a string or symbol value: raw when possible, else
// quoted with \" and \\ escapes ("" for an empty text).
void AppendPropertyTextString(String& out, const char* text, uint32 length);

// Problems of ReadPropertyTextString.
enum PropertyTextStringResult : int32 {
    kStringOk = 0,
    kStringMissingEndQuote = 1,    // begins with a quote that is not closed at the end
    kStringMissingStartQuote = 2,  // ends with a quote but does not begin with one
};

// The string held by a trimmed value [begin, end): a quoted value loses its
// quotes and its \" and \\ escapes; a raw value is taken unchanged; an empty
// value gives the empty text. On a problem `out` is left unchanged.
PropertyTextStringResult ReadPropertyTextString(const char* begin, const char* end, String& out);

// Message detail of a string problem ("unterminated string (quote missing
// at end)" / "... at start)"); null for kStringOk.
const char* GetPropertyTextStringProblem(PropertyTextStringResult result);

// ---------------------------------------------------------------------------
// Numbers

// Decimal text of integers, built digit by digit (the most negative value of
// every width with all its digits).
void AppendPropertyTextInt(String& out, int64 value);
void AppendPropertyTextUInt(String& out, uint64 value);
// "%g" of the value widened to double; magnitudes up to 1e-6 are written "0".
void AppendPropertyTextFloat(String& out, float value);
// The same into a buffer of at least 32 bytes; returns the length.
uint32 FormatPropertyTextFloat(char* buffer, uint32 size, float value);

// An integer as the C library's strtoul/strtol read it with the given base
// (0: "0x" hexadecimal, a leading "0" octal, else decimal; 10: decimal):
// leading white space, an optional sign, then digits. `magnitude` is the
// value of the digits, saturated at the largest uint64 with `overflow` set;
// `negative` tells whether a "-" preceded them. Returns the position after
// the last digit used, or `begin` when no number starts there.
struct PropertyTextInteger {
    uint64 magnitude = 0;
    bool negative = false;
    bool overflow = false;
};
const char* ParsePropertyTextInteger(const char* begin, const char* end, int32 base, PropertyTextInteger& out);

// A floating-point number as strtod reads it from [begin, end). Returns the
// position after the number, or `begin` when none starts there.
const char* ParsePropertyTextDouble(const char* begin, const char* end, double& out);

// ---------------------------------------------------------------------------
// Compound values

// The shape of a value given PropertyInfo kind and flags: `count` values the
// object serialises and `limit` of them that the text holds (kind 5 without
// flags: 4 and 3). Kinds with one component give 1 and 1.
void GetPropertyTextShape(int32 kind, int32 flags, int32& count, int32& limit);
