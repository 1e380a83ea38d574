// File, folder and text utilities of the render bridge: the temporary and
// desktop folders, folder creation, system error texts and the cleaning of
// names for the file system.
//
// Paths are wide texts; '\' and '/' are both taken as separators on input,
// and paths that these helpers build use '/'.
#pragma once
#include <cstddef>
#include <string>

namespace TavLumoCore {

// The user's temporary folder with its trailing separator: $TMPDIR when it
// names an existing folder by an absolute path, else "/tmp/". Asked once and
// cached for the process.
std::wstring getTempFolder();

// A path in the temporary folder that names nothing that exists:
// "__orvane__temp", else "__orvane__temp1", "__orvane__temp2", ... With
// `create` set the file is made empty (created exclusively, so two callers
// never get the same file); the empty text when it cannot be created.
std::wstring makeTempFileName(bool create);

// True when the path exists and is not a folder.
bool isExistingFile(const std::wstring &path);

// The user's desktop folder: XDG_DESKTOP_DIR of the user-dirs file, else
// $HOME/Desktop; the empty text when the home folder is unknown.
std::wstring getDesktopFolder();

// Creates every missing folder of the path (the whole text is the folder).
// 0 on success; -1 (errno set) when a folder cannot be made, for example
// because a file is in the way. Folders made before the failure stay.
int makeDirectories(const std::wstring &path);

// The system's message for an errno value, with a trailing line break; the
// empty text for a value the system has no message for.
std::wstring formatSystemError(int code);
// formatSystemError of the calling thread's errno.
std::wstring getLastErrorText();

// The text; null gives the empty text.
std::wstring toStdWStringOrEmpty(const wchar_t *text);

// `out` gets `in` with every byte from 0x80 up replaced by '_' (same length);
// true when no byte had to be replaced.
bool replaceNonAsciiBytes(const std::string &in, std::string &out);

// Writes the UTF-8 form of the text and a terminating zero into `buffer` of
// `size` bytes. A text that does not fit is cut at a character boundary;
// answers true when the whole text was written. Nothing is written when the
// buffer is null or its size 0.
bool wideToCharBuffer(const std::wstring &text, char *buffer, size_t size);

// The characters that file names may not contain: * ? \ / : " < > |
extern const wchar_t *const kForbiddenFileChars;

// A copy of the path whose name part (not its folders, not its extension)
// has every forbidden character replaced by '_'.
std::wstring replaceForbiddenFileChars(const std::wstring &path);
// A copy of the text with every forbidden character removed, separators
// included.
std::wstring removeForbiddenFileChars(const std::wstring &text);

}  // namespace TavLumoCore
