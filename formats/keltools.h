// Support routines shared by every layer, one source file per topic: locale
// settings (KelLocale), date parsing by mask (KelDateParse), day serials
// (KelDaySerial), number texts (KelNumberText), UTF-8/UTF-16/Windows-1252
// texts (KelTextCodecs), header XML and splitting (KelXmlText), file helpers
// (KelFileHelpers). Standard C++ only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "KelTypes.h"

namespace vyro {

// ---------------------------------------------------------------- locale
// The user's locale settings, one value for the process. The desktop program
// fills it from the system locale at start-up, vyro-cli from the POSIX
// locale, tests explicitly.
struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> LongMonthNames{"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
};

// English defaults: "." decimal separator, ":" time separator.
TFormatSettings EnglishFormatSettings();
// The process-wide settings (English defaults until set).
const TFormatSettings& FormatSettings();
// Replaces the process-wide settings and, from them, the private copy kept
// for StrToDateTimeFmt together with the current year (0: from the clock).
void SetFormatSettings(const TFormatSettings& fs, int currentYear = 0);
// Settings from the POSIX locale of the environment (LC_NUMERIC, LC_TIME).
TFormatSettings FormatSettingsFromPosixLocale();

// ---------------------------------------------------------------- errors
// Conversion failures carry the text the user sees.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------- dates
// Parses a date/time text by a mask of the letters Y M D H N S F T. Raises
// EConvertError "'%s' is not a valid date and/or time (format: %s)".
TSQLTimeStamp StrToDateTimeFmt(const std::string& Value, const std::string& Mask);
// Day serial of a time stamp; all-zero gives 0; raises EConvertError for an
// impossible calendar date or clock time.
double SQLTimeStampToDateTime(const TSQLTimeStamp& ts);

// Day serials: days since 1899-12-30, time of day as the fraction.
struct TDateTimeParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};
// Raises EConvertError when the parts are not a valid date and time.
double EncodeDateTime(const TDateTimeParts& p);
// Milliseconds rounded; false when the serial lies outside years 1..9999.
bool DecodeDateTime(double serial, TDateTimeParts& out);
// The year of a serial (0 when out of range).
int YearOf(double serial);
// The local clock as a day serial (0 when the clock cannot be read).
double NowDateTime();

// ---------------------------------------------------------------- numbers
// General number text: at most 15 significant digits, trailing zeros and
// separator removed, fixed notation when the integral part has at most 15
// digits and |v| >= 0.00001, otherwise scientific ("1E20", "1.5E-7"); the
// locale's decimal separator, no thousands separator.
std::string FloatToStrGeneral(double v, const TFormatSettings& fs = FormatSettings());
// Raise EConvertError "'%s' is not a valid integer value".
std::int64_t StrToInt64(const std::string& s);
std::int32_t StrToInt(const std::string& s);
bool TryStrToInt64(const std::string& s, std::int64_t& out);
bool TryStrToInt(const std::string& s, std::int32_t& out);
// Raises EConvertError "'%s' is not a valid floating point value"; accepts
// the locale's decimal separator.
double StrToFloat(const std::string& s, const TFormatSettings& fs = FormatSettings());
bool TryStrToFloat(const std::string& s, double& out, const TFormatSettings& fs = FormatSettings());
// A run of digits, optionally led by '-', grouped by threes with the locale's
// thousands separator: "-1234567" gives "-1,234,567".
std::string GroupThousands(std::string_view Digits);
// An integer as the number format "#,##0" shows it.
std::string FormatCount(std::int64_t Value);
// Text is the plain decimal form of v, a whole number below 10^15: then it
// is also FloatToStrGeneral(v), found without formatting a real.
bool IsIntegerText(double v, std::string_view Text);

// ---------------------------------------------------------------- text
// Length in UTF-16 code units of a UTF-8 text.
std::size_t Utf16Length(std::string_view utf8);
// Ordinal order of the UTF-16 forms of two UTF-8 texts: <0, 0, >0.
int CompareUtf16Ordinal(std::string_view a, std::string_view b);
// Windows-1252 bytes to UTF-8 (the "system ANSI code page").
std::string AnsiToUtf8(std::string_view ansi);
// UTF-8 to Windows-1252; characters it cannot hold become '?'.
std::string Utf8ToAnsi(std::string_view utf8);
// Replaces malformed UTF-8 sequences by U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);
// The text is well-formed UTF-8: SanitizeUtf8 would return it unchanged.
bool IsValidUtf8(std::string_view bytes);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// ASCII upper case (a-z only).
std::string UpperAscii(std::string_view s);
// Offset of the first What in Text at or after From, ignoring the case of
// ASCII letters; npos when there is none or What is empty.
std::size_t FindNoCase(std::string_view Text, std::string_view What, std::size_t From = 0);

// ---------------------------------------------------------------- XML
// Text between the first <TagName> and the first </TagName>, case-insensitive,
// raw (not trimmed, entities kept).
std::string GetXmlTagValue(const std::string& Xml, const std::string& TagName);
// Decodes the five predefined entities and numeric character references.
std::string XmlDecode(std::string_view s);
// How a text is written as the character data of markup. "&", "<" and ">"
// are always entities; the rest is what each kind of reader needs.
enum class TMarkupQuotes : std::uint8_t {
  Raw,
  Double,
  Both
};  // '"' as &quot;, also '\'' as &apos;
enum class TMarkupBreaks : std::uint8_t {
  Raw,         // CR and LF as they are
  CrEntity,    // CR as &#13;: a parser would turn a raw CR into LF
  HtmlBreaks,  // CR dropped, LF as <br>
};
enum class TMarkupForbidden : std::uint8_t {
  Raw,          // every byte as it is: a reader that takes any text
  Replacement,  // each character XML cannot hold (XmlForbiddenCharacter) as U+FFFD
  Escape,       // each as _xHHHH_, and an underscore that would read as one as _x005F_
};
struct TMarkupRules {
  TMarkupQuotes Quotes;
  TMarkupBreaks Breaks;
  TMarkupForbidden Forbidden;
};
// The value of a table header element: whatever the text, the header stays
// one an XML parser accepts (names are refused before they get here).
inline constexpr TMarkupRules kXmlHeaderText{TMarkupQuotes::Raw, TMarkupBreaks::Raw,
                                             TMarkupForbidden::Replacement};
// The text of an element of an exported table (XML export, workbook cells):
// every text comes back as it was, once the parser has undone the entities
// and XmlEscapesDecode the escapes.
inline constexpr TMarkupRules kXmlCellText{TMarkupQuotes::Both, TMarkupBreaks::CrEntity,
                                           TMarkupForbidden::Escape};
// Text in an HTML page: a line break shows as one, the rest is left to the
// browser.
inline constexpr TMarkupRules kHtmlText{TMarkupQuotes::Double, TMarkupBreaks::HtmlBreaks,
                                        TMarkupForbidden::Raw};
void AppendMarkupText(std::string& Out, std::string_view Text, const TMarkupRules& Rules);
std::string MarkupText(std::string_view Text, const TMarkupRules& Rules);
// The first character of Text that XML 1.0 cannot hold, not even as a
// character reference: a control character U+0000-U+0008, U+000B, U+000C,
// U+000E-U+001F, U+FFFE, U+FFFF, or a byte that is not UTF-8. Described as
// "the control character U+0001", "the character U+FFFF" or "the byte
// 0xE9, which is not UTF-8"; "" when the text has none.
std::string XmlForbiddenCharacter(std::string_view Text);
// Text with every such character written as its code: "A[U+0001]B".
std::string XmlVisibleText(std::string_view Text);
// "" when Name can stand in an XML header; otherwise the refusal naming it
// and the character: What + " A[U+0001]B contains the control character
// U+0001, which " + Where + " cannot hold".
std::string XmlNameProblem(std::string_view What, std::string_view Name, std::string_view Where);

// An element name for any text: every character that cannot stand where it
// is in an XML name (a space, a colon, a digit first, ...) becomes _xHHHH_
// (_xHHHHHHHH_ past U+FFFF), as does an underscore that would otherwise read
// as the start of such an escape: "Exchange Rate" -> "Exchange_x0020_Rate".
std::string XmlNameEncode(std::string_view Name);
// Turns every _xHHHH_ and _xHHHHHHHH_ back into its character: the inverse
// of XmlNameEncode and of kXmlCellText once the XML parser has undone the
// entities.
std::string XmlEscapesDecode(std::string_view Text);

StringArray SplitByDelimiter(const std::string& Text, const std::string& Delimiter);

// ---------------------------------------------------------------- files
std::string ExpandPathMacros(const std::string& Path);
// Shared documents (FolderId 46, CSIDL_COMMON_DOCUMENTS) and all-users
// application data (35, CSIDL_COMMON_APPDATA); "" when unknown. Outside
// Windows there are no shell folders: the shared documents folder is the
// environment variable VYRO_COMMON_DOCUMENTS ("" when unset) and every other
// identifier gives "".
std::string GetSpecialFolderPath(std::int32_t FolderId);
std::string NormalizeFileName(const std::string& FileName);
bool IsFileInUse(const std::string& FileName);
void AppendFile(const std::string& SourceFile, const std::string& TargetFile);
// The full 64-bit size; raises std::system_error when the file cannot be opened.
std::int64_t FileSizeOf(const std::string& FileName);
std::string UniqueTempFileName(const std::string& Prefix, const std::string& Extension,
                               bool AlwaysNumber);

class TSaveJournal;

// A save refused before anything is written, or a backup that could not be
// made: the text stands as it is, already naming the file.
class ESaveRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// "<file> is read-only": the target's mode lets no one write it.
class EReadOnlyFile : public ESaveRefused {
 public:
  using ESaveRefused::ESaveRefused;
};
// Raises EReadOnlyFile when FileName (or the file a link of that name leads
// to) is read-only by its mode, and ESaveRefused when it is a folder, a
// FIFO, a socket or a device, which a save would turn into a file.
void RefuseUnwritableTarget(const std::string& FileName);

// A file that takes Target's place only once it is complete, so that a failed
// write never destroys the only good copy. It is written under a fresh name
// in Target's own folder (the rename then stays on one file system and is a
// single step), renamed over Target by Commit, and removed when dropped
// uncommitted. The temporary file is created at once: a folder that cannot be
// written fails before any work is done, with the system's reason. It is
// named in the save's journal (one of its own unless the save has one), so
// that a save killed before it finished is cleaned up by the next.
//
// What the target is stays: a symbolic link leads to the file replaced
// (Target() is that file's name, and the link stays a link); the new file
// has the old one's mode, owner and group; a file with other names (hard
// links) gets the new bytes in place once the new file is complete, so that
// every name sees them; a read-only target is refused at once. A backup is
// taken at Commit as a second name of the old file (a copy where the file
// system has no links, or the file has other names), so the target's own
// name never is without a complete file.
class TReplacementFile {
 public:
  explicit TReplacementFile(std::string Target, std::shared_ptr<TSaveJournal> Journal = {});
  ~TReplacementFile();
  TReplacementFile(const TReplacementFile&) = delete;
  TReplacementFile& operator=(const TReplacementFile&) = delete;
  const std::string& TempName() const { return FTemp; }
  const std::string& Target() const { return FTarget; }
  const std::shared_ptr<TSaveJournal>& Journal() const { return FJournal; }
  // Commit first keeps the old file as Target() + "." + Stamp + ".bak" (or
  // ".1.bak", ".2.bak", ... when the name is taken); "" keeps none.
  void KeepBackup(std::string Stamp) { FBackupStamp = std::move(Stamp); }
  const std::string& BackupName() const { return FBackup; }
  // Every handle on TempName must be closed first.
  void Commit();

 private:
  std::string FTarget;
  std::shared_ptr<TSaveJournal> FJournal;  // goes after the temporary file
  std::string FTemp;
  std::string FBackupStamp;
  std::string FBackup;
};

// The two table formats, and the one rule that tells them apart: the
// extension ".qvd" or ".qvx" in any case; any other name by its first bytes,
// an XML declaration followed by <QvdTableHeader> or <QvxTableHeader>
// (a UTF-8 byte order mark and white space allowed before either). A file
// that shows neither, or cannot be read, counts as QVD.
// Csv: never from TableFileKindOf, only from InputFileKindOf.
enum class TTableFileKind { Qvd, Qvx, Csv };
TTableFileKind TableFileKindOf(const std::string& FileName);

// The kind of a file given to be read, by TableFileKindOf, after the check
// every input passes first: a file that opens and holds neither
// <QvdTableHeader> nor <QvxTableHeader> (nor their closing tags) near its
// start (the first 64 KiB) is no table of ours and is refused with "<file> is not a QVD or QVX
// file" (EReader), unless it is delimited text the CSV input takes: named
// .csv, .tsv or .txt (any case) and text by its first bytes (Csv). A file
// that does not open is left to the reader, which names the reason.
TTableFileKind InputFileKindOf(const std::string& FileName);

// Appended to the application title.
std::string PlatformSuffix();

}  // namespace vyro
