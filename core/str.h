// Small routines on NUL-terminated 8-bit strings, and the display forms of
// long texts (shortened URL, window title).
//
// Every character class and case fold goes through unsigned char.  The
// comparisons take a NULL string as empty.
#pragma once

#include <cstddef>
#include <cstdint>

// Difference of the first differing lower-cased characters; when one string
// ends first, 1 if a still has characters, -1 if b has, 0 if both ended.
int STR_CaseCmp(const char *a, const char *b);
// As STR_CaseCmp over at most n characters, except that when either string
// ends inside them the result is the plain difference of the two bytes
// there; 0 after n equal characters or when n <= 0.
int STR_NCaseCmp(const char *a, const char *b, int n);
// -1, 0 or 1 ignoring case; a prefix sorts first.
int STR_CompareNoCase(const char *a, const char *b);
// As STR_CompareNoCase over at most n characters; 0 when n <= 0.
int STR_CompareNoCaseN(const char *a, const char *b, int n);

// Heap copies from MEM_Alloc; NULL when memory fails or s is NULL.
char *STR_Dup(const char *s);
char *STR_DupN(const char *s, size_t n);  // at most n characters
// Copies at most n characters and terminates: dst holds n+1 bytes.  A NULL
// source gives an empty string; returns dst (NULL for a NULL dst).
char *STR_CopyN(char *dst, const char *src, size_t n);
// Appends at most n characters of src to the string in dst, whose whole
// buffer is dstSize bytes; never writes past it and always terminates.
char *STR_AppendN(char *dst, size_t dstSize, const char *src, size_t n);

char *STR_End(char *s);        // the terminating NUL
char *STR_ToLower(char *s);    // in place; returns s
char *STR_TrimRight(char *s);  // cuts trailing white space; NULL stays NULL
int STR_IsTrue(const char *s); // "yes" or "true" in any case
const char *STR_LocalHostName();

// The PALETTERGB value: 0x02 in the top byte, then blue, green, red.
uint32_t WIN_PaletteRgb(int red, int green, int blue);

// MD5 (RFC 1321) of the text's bytes as 32 lower-case hex digits and a NUL.
constexpr int MD5_HEX_SIZE = 33;
void MD5_HexDigest(const char *text, char *buffer);

// Fills a format (a string-table text, a stream's progress text) into the
// buffer: "%s" takes the texts in order, the number conversions (d i u x X o,
// with flags, width, precision and h or l) the numbers in order, "%%" is a
// '%'.  A "%s" without its text gets an empty one; a number conversion
// without its number, and any other conversion, is copied as it stands, so
// a text can never read an argument of the wrong kind.  The texts are only
// copied, never read as formats.  Cut to the buffer; returns the length.
size_t STR_FormatText(char *buffer, size_t size, const char *format, const char *const *texts,
                      int textCount, const long *numbers, int numberCount);

// The scheme of a URL is the text before its first ':' when that text is
// a letter followed by letters, digits, '+', '-' or '.'.  Its length, 0
// when the URL has none.
size_t STR_SchemeLength(const char *url);
// 1 when the URL's scheme is `name`; schemes are compared ignoring case.
int STR_SchemeIs(const char *url, const char *name);

// Takes the next blank-separated field of a header-parameter text, NULs its
// end and moves *cursor past it; NULL at the end.  A field in double quotes
// runs to the next quote not escaped by a backslash (backslashes are kept);
// an unterminated one runs to the end of the text.
char *STR_NextField(char **cursor);

// At most 48 characters in a shared buffer that the next call overwrites.
constexpr int STR_SHORT_URL_MAX = 48;
const char *STR_ShortenUrl(const char *url);

// The window title: the document's title (long ones cut to 45 characters
// and "..."), else its shortened URL, else untitledText when a document
// exists and noDocumentText when none does.  Returns the shared title buffer
// or the shortened-URL buffer.
const char *WIN_GetTitleText(const char *title, const char *url, int hasDocument,
                          const char *untitledText, const char *noDocumentText);
