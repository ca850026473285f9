#include "html/sgml.h"

#include "core/mem.h"
#include "core/str.h"
#include "net/request.h"

#include <climits>
#include <cstring>

namespace {

// Tokenizer states.
enum {
    S_TEXT = 0,
    S_LITERAL_END = 1,     // "<" inside a literal or hidden element: maybe its end tag
    S_TAG_OPEN = 2,        // after '<'
    S_IN_TAG = 3,          // between attributes of a start tag
    S_ATTR_NAME = 4,
    S_AFTER_ATTR_NAME = 5,
    S_AFTER_EQUALS = 6,
    S_UNQUOTED = 7,
    S_REFERENCE = 8,       // after '&' in text
    S_NUMERIC = 9,         // after "&#" in text
    S_QUOTED_ALT = 10,     // value in apostrophes
    S_QUOTED = 11,         // value in double quotes
    S_VALUE_REFERENCE = 12,
    S_END_TAG = 13,
    S_NAMED = 14,          // named reference in text
    S_SKIP = 15,           // to the end of a tag
    S_DECLARATION = 16,    // after "<!"
    S_DECLARATION_DASH = 17,
    S_COMMENT = 18,
    S_BETWEEN = 19,        // between comments of one declaration
    S_BETWEEN_DASH = 20,
    S_COMMENT_DASH = 21,
    S_COMMENT_END = 22,
};

constexpr int kBufferStep = 128;
// Longer than any entity name or character number: a text reference this
// long can only be written back, so it is written back at once instead of
// being collected.
constexpr int kEntityNameMax = 32;

SgmlHost g_host;

struct TextRunClass {
    const StructuredClass *targetClass;
    SgmlTextRun putText;
};
TextRunClass g_textRuns[SGML_TEXT_RUN_CLASSES];

SgmlTextRun TextRunOf(const StructuredClass *targetClass)
{
    for (const TextRunClass &entry : g_textRuns)
        if (entry.targetClass == targetClass)
            return entry.putText;
    return nullptr;
}

// The bytes that end a run of plain text in state 0.
struct TextStops {
    bool stop[256];
};
constexpr TextStops MakeTextStops()
{
    TextStops stops = {};
    stops.stop[static_cast<unsigned char>('<')] = true;
    stops.stop[static_cast<unsigned char>('&')] = true;
    return stops;
}
constexpr TextStops kTextStops = MakeTextStops();

const StreamClass kSgmlClass = {
    "SGMLParser",
    "Receiving HTML document: %s",
    "Receiving HTML document (%s): %s",
    nullptr,
    SGML_Free,
    SGML_Abort,
    SGML_PutCharacter,
    SGML_PutString,
    SGML_PutBlock,
};

SgmlParser *ParserOf(Stream *stream)
{
    return reinterpret_cast<SgmlParser *>(stream);
}

bool IsNameChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsBlank(unsigned char c)
{
    return c <= 32;
}

unsigned char Upper(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

void Report(BrowserWindow *window, int textId)
{
    if (g_host.reportError)
        g_host.reportError(window, textId);
}

void ShowPosition(SgmlParser *p)
{
    if (p->contentLength > 0 && g_host.setProgressPosition)
        g_host.setProgressPosition(p->window, p->byteCount);
}

// Empties the buffer; the storage stays for the next name or value.
void Clear(SgmlParser *p)
{
    p->buffer->size = 0;
    p->overflow = 0;
}

void Append(SgmlParser *p, unsigned char c, int limit)
{
    Chunk *b = p->buffer;
    if (b->size >= limit) {
        p->overflow = 1;
    } else if (b->size < b->allocated) {
        b->data[b->size++] = static_cast<char>(c);  // every name byte passes here
    } else if (CHUNK_PutChar(b, static_cast<char>(c)) < 0) {
        p->overflow = 1;
    }
}

// The buffer as a C string (a NUL beyond its size), or NULL when that
// cannot be had.
const char *BufferText(SgmlParser *p)
{
    Chunk *b = p->buffer;
    if (b->size < b->allocated) {
        b->data[b->size] = '\0';
        return b->data;
    }
    if (CHUNK_Terminate(b) < 0)
        return nullptr;
    b->size--;
    return b->data;
}

// The buffer as a name to look up: NULL when characters were dropped, so a
// cut name never matches.
const char *BufferName(SgmlParser *p)
{
    return p->overflow ? nullptr : BufferText(p);
}

int InnermostContent(const SgmlParser *p)
{
    if (!p->openElements)
        return -1;
    return p->dtd->elements[p->openElements->element].content;
}

// Inside a literal or hidden element only its exact end tag is markup.
bool InRawText(const SgmlParser *p)
{
    const int content = InnermostContent(p);
    return content == DTD_CONTENT_LITERAL || content == DTD_CONTENT_HIDDEN;
}

// The text of a hidden element (a script, a style sheet) is no text of the
// page.
bool InHiddenText(const SgmlParser *p)
{
    return InnermostContent(p) == DTD_CONTENT_HIDDEN;
}

void PutText(SgmlParser *p, unsigned char c)
{
    if (!InHiddenText(p))
        p->targetClass->putCharacter(p->target, c);
}

// '&' and the collected characters, as written.
void PutBufferAsText(SgmlParser *p, unsigned char lead)
{
    PutText(p, lead);
    for (int i = 0; i < p->buffer->size; i++)
        PutText(p, static_cast<unsigned char>(p->buffer->data[i]));
}

// ---- Elements ---------------------------------------------------------

void SGML_StartTag(SgmlParser *p)
{
    const DtdElement *element = p->currentElement;
    int number = static_cast<int>(element - p->dtd->elements);
    p->targetClass->startElement(p->target, number, p->present, p->values);
    if (element->content == DTD_CONTENT_EMPTY || element->content == DTD_CONTENT_UNSTACKED)
        return;
    auto *node = static_cast<OpenElement *>(MEM_Alloc(sizeof(OpenElement)));
    if (!node)
        return;  // not recorded: its end tag will be ignored
    node->element = number;
    node->next = p->openElements;
    p->openElements = node;
    p->openCounts[number]++;
}

void SGML_EndTag(SgmlParser *p, int number)
{
    int content = p->dtd->elements[number].content;
    if (content == DTD_CONTENT_EMPTY)
        return;
    if (content == DTD_CONTENT_UNSTACKED) {
        p->targetClass->endElement(p->target, number);
        return;
    }
    // The count answers "is it open?" without walking the list, so end tags
    // of elements that are not open cost nothing however deep the nesting.
    if (p->openCounts[number] == 0)
        return;
    for (;;) {
        OpenElement *node = p->openElements;
        p->openElements = node->next;
        int closed = node->element;
        p->openCounts[closed]--;
        MEM_Free(node);
        p->targetClass->endElement(p->target, closed);
        if (closed == number)
            return;
    }
}

void FreeOpenElements(SgmlParser *p)
{
    while (OpenElement *node = p->openElements) {
        p->openElements = node->next;
        MEM_Free(node);
    }
}

// The buffered name ends a '<': it becomes the current element when known.
// 1 when it is known.
int SGML_FindElement(SgmlParser *p)
{
    int number = DTD_FindElement(p->dtd, BufferName(p));
    Clear(p);
    p->currentAttribute = -1;
    if (number < 0)
        return 0;
    p->currentElement = &p->dtd->elements[number];
    // Every flag and value starts afresh, so a target never meets a value
    // left by an earlier tag.
    for (int i = 0; i < DTD_MAX_ATTRIBUTES; i++) {
        p->present[i] = 0;
        if (p->values[i]) {
            MEM_Free(p->values[i]);
            p->values[i] = nullptr;
        }
    }
    return 1;
}

// ---- Attributes -------------------------------------------------------

void SGML_FindAttribute(SgmlParser *p)
{
    int position = DTD_FindAttribute(p->currentElement, BufferName(p));
    if (position >= 0 && position < DTD_MAX_ATTRIBUTES) {
        p->currentAttribute = position;
        p->present[position] = 1;
        MEM_Free(p->values[position]);
        p->values[position] = nullptr;
    } else {
        p->currentAttribute = -1;  // its value will be dropped
    }
    Clear(p);
}

void SGML_SetAttributeValue(SgmlParser *p)
{
    int position = p->currentAttribute;
    if (position >= 0) {
        MEM_Free(p->values[position]);
        const char *text = BufferText(p);
        // On memory failure the attribute stays present without a value.
        p->values[position] = text ? STR_DupN(text, static_cast<size_t>(p->buffer->size)) : nullptr;
    }
    p->currentAttribute = -1;
    Clear(p);
}

// Past the last character there is (U+10FFFF): where a number being read
// stops growing, so that no run of digits can overflow it.
constexpr uint32_t kBeyondUnicode = 0x110000;

int DigitValue(unsigned char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

uint32_t AddDigit(uint32_t number, int digit, bool hex)
{
    const uint64_t next = static_cast<uint64_t>(number) * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    return next < kBeyondUnicode ? static_cast<uint32_t>(next) : kBeyondUnicode;
}

bool IsHexMark(unsigned char c)
{
    return c == 'x' || c == 'X';
}

// Reads what follows a reference's "&#": decimal digits, or 'x' and
// hexadecimal digits.  False when that is no number (nothing, or another
// character among the digits); the number is held at kBeyondUnicode.
bool ReadReference(const char *bytes, int length, uint32_t *number)
{
    const bool hex = length > 0 && IsHexMark(static_cast<unsigned char>(bytes[0]));
    int i = hex ? 1 : 0;
    if (i >= length)
        return false;
    uint32_t value = 0;
    for (; i < length; i++) {
        const int digit = DigitValue(static_cast<unsigned char>(bytes[i]), hex);
        if (digit < 0)
            return false;
        value = AddDigit(value, digit, hex);
    }
    *number = value;
    return true;
}

// The byte a referenced character takes in the single-byte set.  1 to 255
// are the set's own bytes; a larger character takes its byte in the set
// when it has one, as decoded UTF-8 does; one it lacks, and a number that
// is no character (0, a surrogate, beyond U+10FFFF), is '?'.
unsigned char ReferencedByte(uint32_t number)
{
    if (number >= 1 && number <= 255)
        return static_cast<unsigned char>(number);
    if (number == 0 || (number >= 0xD800 && number <= 0xDFFF) || number >= kBeyondUnicode)
        return '?';
    return UTF8_ToSingleByte(number);
}

// The byte of a numeric reference from what follows its "&#", or -1 when
// it is no reference and stays as written.
int ReferenceNumber(const char *bytes, int length)
{
    uint32_t number = 0;
    if (!ReadReference(bytes, length, &number))
        return -1;
    return ReferencedByte(number);
}

// Replaces the reference at the end of the buffer by its text.  1 when it
// was replaced, 0 when it stays as written.
int SGML_ExpandValueEntity(SgmlParser *p)
{
    Chunk *b = p->buffer;
    int start = p->referenceStart;
    if (p->overflow || start < 0 || start >= b->size || b->data[start] != '&')
        return 0;  // cut short by the value bound, or no '&' kept
    int length = b->size - start;
    if (length > SGML_VALUE_REFERENCE_MAX || length < 2)
        return 0;
    if (b->data[start + 1] == '#') {
        const int number = ReferenceNumber(b->data + start + 2, length - 2);
        if (number < 0)
            return 0;
        b->data[start] = static_cast<char>(number);
        b->size = start + 1;
        return 1;
    }
    const char *text = BufferText(p);
    int entity = text ? DTD_FindEntity(p->dtd, text + start + 1) : -1;
    if (entity < 0)
        return 0;
    const char *replacement = p->dtd->entityTexts[entity];
    int replacementLength = static_cast<int>(std::strlen(replacement));
    if (replacementLength > length)
        return 0;
    std::memcpy(b->data + start, replacement, static_cast<size_t>(replacementLength));
    b->size = start + replacementLength;
    return 1;
}

// True when the character ending a value reference still means something
// in the value state: it is then handled again rather than consumed.
bool EndsValueReference(const SgmlParser *p, unsigned char c)
{
    if (c == '&')
        return true;
    if (p->returnState == S_UNQUOTED)
        return c == '>' || IsBlank(c);
    unsigned char delimiter = p->returnState == S_QUOTED ? '"' : '\'';
    return c == delimiter || (c == '>' && !p->strict);
}

void StartValueReference(SgmlParser *p, unsigned char c)
{
    p->referenceStart = p->buffer->size;
    Append(p, c, SGML_VALUE_MAX);
    p->returnState = p->state;
    p->state = S_VALUE_REFERENCE;
}

// ---- Text references ----------------------------------------------------

// 1 when the name was an entity.
int SGML_ReportEntity(SgmlParser *p)
{
    int entity = DTD_FindEntity(p->dtd, BufferName(p));
    if (entity >= 0)
        p->targetClass->putEntity(p->target, entity);
    else
        PutBufferAsText(p, '&');
    Clear(p);
    return entity >= 0;
}

// A referenced character, marked as none of the input's bytes.
void PutReferenced(SgmlParser *p, unsigned char c)
{
    p->puttingReference = 1;
    PutText(p, c);
    p->puttingReference = 0;
}

// The character of a numeric reference in text; what is no reference is
// written back as it came ("&#-1;" stays "&#-1;").  1 when it was a
// reference.
int PutNumber(SgmlParser *p)
{
    const int number = ReferenceNumber(p->buffer->data, p->buffer->size);
    if (number >= 0) {
        PutReferenced(p, static_cast<unsigned char>(number));
    } else {
        PutText(p, '&');
        PutBufferAsText(p, '#');
    }
    Clear(p);
    return number >= 0;
}

// A number too long for the buffer: once the buffer is full of one, the
// digits after it are read into its value and not kept.  True when the
// reference went on so.
bool ContinueLongNumber(SgmlParser *p, unsigned char c)
{
    Chunk *b = p->buffer;
    const bool hex = b->size > 0 && IsHexMark(static_cast<unsigned char>(b->data[0]));
    const int digit = DigitValue(c, hex);
    uint32_t number = 0;
    if (digit < 0 || !ReadReference(b->data, b->size, &number))
        return false;
    p->longNumber = 1;
    p->longNumberHex = hex ? 1 : 0;
    p->longNumberValue = AddDigit(number, digit, hex);
    return true;
}

// The end of a long number: its character.
void PutLongNumber(SgmlParser *p)
{
    PutReferenced(p, ReferencedByte(p->longNumberValue));
    p->longNumber = 0;
    Clear(p);
}

// A recognised reference in text consumes its terminator, except one that
// starts markup: that is handled again so no tag or reference is lost.
bool StartsMarkup(unsigned char c)
{
    return c == '<' || c == '&';
}

// ---- The state machine --------------------------------------------------

// Handles one character; returns 1 when it must be handled again in the
// state just entered.
int Step(SgmlParser *p, unsigned char c)
{
    switch (p->state) {
    case S_TEXT:
        if (c == '&' && !InRawText(p)) {
            Clear(p);
            p->state = S_REFERENCE;
        } else if (c == '<') {
            Clear(p);
            p->state = InRawText(p) ? S_LITERAL_END : S_TAG_OPEN;
        } else {
            PutText(p, c);
        }
        return 0;

    case S_LITERAL_END: {
        if (!p->openElements) {  // cannot happen: a literal element is open
            PutBufferAsText(p, '<');
            Clear(p);
            p->state = S_TEXT;
            return 1;
        }
        const char *name = p->dtd->elements[p->openElements->element].name;
        int index = p->buffer->size;  // 0: the '/', then the name's letters
        int nameLength = static_cast<int>(std::strlen(name));
        unsigned char expected = index == 0 ? '/'
                                 : index <= nameLength ? static_cast<unsigned char>(name[index - 1])
                                                       : 0;
        if (expected && Upper(c) == expected) {
            Append(p, c, nameLength + 1);
            return 0;
        }
        if (!expected && c == '>') {
            SGML_EndTag(p, p->openElements->element);
            Clear(p);
            p->currentAttribute = -1;
            p->state = S_TEXT;
            return 0;
        }
        PutBufferAsText(p, '<');
        Clear(p);
        if (c == '<')
            return 0;  // a fresh try at the end tag: "a<</XMP>" still ends
        PutText(p, c);
        p->state = S_TEXT;
        return 0;
    }

    case S_TAG_OPEN:
        if (IsNameChar(c)) {
            Append(p, c, SGML_NAME_MAX);
        } else if (c == '!') {
            p->state = S_DECLARATION;
        } else if (c == '/') {
            p->state = S_END_TAG;
        } else if (SGML_FindElement(p)) {
            if (c == '>') {
                SGML_StartTag(p);
                p->state = S_TEXT;
            } else {
                p->state = S_IN_TAG;
            }
        } else {
            p->state = c == '>' ? S_TEXT : S_SKIP;
        }
        return 0;

    case S_IN_TAG:
        if (IsBlank(c))
            return 0;
        if (c == '>') {
            SGML_StartTag(p);
            p->state = S_TEXT;
        } else {
            Append(p, c, SGML_NAME_MAX);
            p->state = S_ATTR_NAME;
        }
        return 0;

    case S_ATTR_NAME:
        if (IsBlank(c) || c == '>' || c == '=') {
            SGML_FindAttribute(p);
            if (c == '>') {
                SGML_StartTag(p);
                p->state = S_TEXT;
            } else {
                p->state = c == '=' ? S_AFTER_EQUALS : S_AFTER_ATTR_NAME;
            }
        } else {
            Append(p, c, SGML_NAME_MAX);
        }
        return 0;

    case S_AFTER_ATTR_NAME:
        if (IsBlank(c))
            return 0;
        if (c == '>') {
            SGML_StartTag(p);
            p->state = S_TEXT;
        } else if (c == '=') {
            p->state = S_AFTER_EQUALS;
        } else {
            // The previous attribute stays present with no value.
            p->currentAttribute = -1;
            Append(p, c, SGML_NAME_MAX);
            p->state = S_ATTR_NAME;
        }
        return 0;

    case S_AFTER_EQUALS:
        if (IsBlank(c))
            return 0;
        if (c == '>') {
            SGML_StartTag(p);
            p->state = S_TEXT;
        } else if (c == '"') {
            p->state = S_QUOTED;
        } else if (c == '\'') {
            p->state = S_QUOTED_ALT;
        } else {
            // The value's first character is read like the others, so a
            // leading reference is expanded too.
            p->state = S_UNQUOTED;
            return 1;
        }
        return 0;

    case S_UNQUOTED:
        if (IsBlank(c) || c == '>') {
            SGML_SetAttributeValue(p);
            if (c == '>') {
                SGML_StartTag(p);
                p->state = S_TEXT;
            } else {
                p->state = S_IN_TAG;
            }
        } else if (p->buffer->size < SGML_VALUE_MAX) {
            if (c == '&')
                StartValueReference(p, c);
            else
                Append(p, c, SGML_VALUE_MAX);
        }
        return 0;

    case S_QUOTED_ALT:
    case S_QUOTED: {
        unsigned char delimiter = p->state == S_QUOTED ? '"' : '\'';
        if (c == delimiter) {
            SGML_SetAttributeValue(p);
            p->state = S_IN_TAG;
        } else if (c == '>' && !p->strict) {
            SGML_SetAttributeValue(p);
            SGML_StartTag(p);
            p->state = S_TEXT;
        } else if (p->buffer->size < SGML_VALUE_MAX) {
            if (c == '&')
                StartValueReference(p, c);
            else
                Append(p, c, SGML_VALUE_MAX);
        }
        return 0;
    }

    case S_VALUE_REFERENCE:
        if (IsNameChar(c) || c == '#') {
            Append(p, c, SGML_VALUE_MAX);
            return 0;
        }
        p->state = p->returnState;
        if (!SGML_ExpandValueEntity(p)) {
            // Left as written: the value goes on, characters past the
            // bound no longer count as cut.
            p->overflow = 0;
            return 1;
        }
        return EndsValueReference(p, c) ? 1 : 0;

    case S_REFERENCE:
        if (c == '#') {
            p->state = S_NUMERIC;
            p->longNumber = 0;
            return 0;
        }
        p->state = S_NAMED;
        return 1;

    case S_NUMERIC:
        if (p->longNumber) {
            const int digit = DigitValue(c, p->longNumberHex != 0);
            if (digit >= 0) {
                p->longNumberValue = AddDigit(p->longNumberValue, digit, p->longNumberHex != 0);
                return 0;
            }
            p->state = S_TEXT;
            PutLongNumber(p);
            // Its digits are not kept to be written back, so a letter
            // after them cannot join them: it is text again.
            return IsNameChar(c) || StartsMarkup(c) ? 1 : 0;
        }
        if (IsNameChar(c)) {
            if (p->buffer->size < kEntityNameMax) {
                Append(p, c, kEntityNameMax);
            } else if (!ContinueLongNumber(p, c)) {
                // No character reference is this long: hand the text back now.
                PutText(p, '&');
                PutBufferAsText(p, '#');
                Clear(p);
                PutText(p, c);
                p->state = S_TEXT;
            }
            return 0;
        }
        p->state = S_TEXT;
        // Written back, the terminator is text again.
        if (!PutNumber(p))
            return 1;
        return StartsMarkup(c) ? 1 : 0;

    case S_NAMED:
        if (IsNameChar(c)) {
            if (p->buffer->size < kEntityNameMax) {
                Append(p, c, kEntityNameMax);
            } else {
                // No entity is this long: hand the text back now.
                PutBufferAsText(p, '&');
                Clear(p);
                PutText(p, c);
                p->state = S_TEXT;
            }
            return 0;
        }
        p->state = S_TEXT;
        if (!SGML_ReportEntity(p))
            return 1;
        return StartsMarkup(c) ? 1 : 0;

    case S_END_TAG:
        if (IsNameChar(c)) {
            Append(p, c, SGML_NAME_MAX);
            return 0;
        }
        {
            int number = -1;
            if (p->buffer->size > 0)
                number = DTD_FindElement(p->dtd, BufferName(p));
            else if (p->openElements)
                number = p->openElements->element;  // "</>"
            if (number >= 0)
                SGML_EndTag(p, number);
        }
        Clear(p);
        p->currentAttribute = -1;
        p->state = c == '>' ? S_TEXT : S_SKIP;
        return 0;

    case S_SKIP:
        if (c == '>')
            p->state = S_TEXT;
        return 0;

    case S_DECLARATION:
        p->state = c == '-' ? S_DECLARATION_DASH : c == '>' ? S_TEXT : S_SKIP;
        return 0;

    case S_DECLARATION_DASH:
        p->state = c == '-' ? S_COMMENT : c == '>' ? S_TEXT : S_SKIP;
        return 0;

    case S_COMMENT:
        if (c == '-')
            p->state = S_COMMENT_DASH;
        return 0;

    case S_COMMENT_DASH:
        p->state = c == '-' ? S_COMMENT_END : S_COMMENT;
        return 0;

    case S_COMMENT_END:
        if (c == '>')
            p->state = S_TEXT;
        else if (c != '-')
            p->state = S_BETWEEN;
        return 0;

    case S_BETWEEN:
        if (c == '-')
            p->state = S_BETWEEN_DASH;
        else if (c == '>')
            p->state = S_TEXT;
        return 0;

    case S_BETWEEN_DASH:
        p->state = c == '-' ? S_COMMENT : S_SKIP;
        return 0;

    default:
        return 0;
    }
}

// Text the end of data cut short: a reference in text, or what looked like
// the start of a literal element's end tag.
void FlushPending(SgmlParser *p)
{
    switch (p->state) {
    case S_LITERAL_END:
        PutBufferAsText(p, '<');
        break;
    case S_REFERENCE:
        PutText(p, '&');
        break;
    case S_NUMERIC:
        if (p->longNumber)
            PutLongNumber(p);
        else
            PutNumber(p);
        break;
    case S_NAMED:
        SGML_ReportEntity(p);
        break;
    default:
        break;
    }
    Clear(p);
    p->state = S_TEXT;
}

// Everything but the target, which the caller has ended.
void Destroy(SgmlParser *p)
{
    FreeOpenElements(p);
    CHUNK_Free(p->buffer);
    for (int i = 0; i < DTD_MAX_ATTRIBUTES; i++)
        MEM_Free(p->values[i]);
    MEM_Free(p->openCounts);
    MEM_Free(p);
}

// Counts `n` more bytes read, up to INT32_MAX.
inline void Count(SgmlParser *p, int n)
{
    const int64_t count = static_cast<int64_t>(p->byteCount) + n;
    p->byteCount = count < INT32_MAX ? static_cast<int32_t>(count) : INT32_MAX;
}

// Counts the byte and passes it on as source (unless its source went out
// with its block already); 0 when putSource failed.
inline int Take(SgmlParser *p, unsigned char c, bool sourced = false)
{
    if (p->failed)
        return 0;
    Count(p, 1);
    if (!sourced && p->targetClass->putSource) {
        char byte = static_cast<char>(c);
        int kept = p->targetClass->putSource(p->target, &byte, 1);
        if (kept >= 0 && c == 13)
            kept = p->targetClass->putSource(p->target, "\n", 1);
        if (kept < 0) {
            p->failed = 1;
            if (kept != SGML_SOURCE_FULL)
                Report(nullptr, SGML_TEXT_NO_MEMORY);
            return 0;
        }
    }
    return 1;
}

// The commonest bytes of markup as Step handles them, without its call: the
// letters of a name, the characters of a value, the inside of a comment or
// of a skipped tag, blanks between attributes.  False, with nothing done,
// for any byte that needs the state machine.
inline bool StepQuickly(SgmlParser *p, unsigned char c)
{
    switch (p->state) {
    case S_TAG_OPEN:
    case S_ATTR_NAME:
    case S_END_TAG:
        if (!IsNameChar(c))
            return false;
        Append(p, c, SGML_NAME_MAX);
        return true;
    case S_QUOTED:
    case S_QUOTED_ALT:
        if (c == (p->state == S_QUOTED ? '"' : '\'') || c == '>' || c == '&')
            return false;
        if (p->buffer->size < SGML_VALUE_MAX)
            Append(p, c, SGML_VALUE_MAX);
        return true;
    case S_UNQUOTED:
        if (IsBlank(c) || c == '>' || c == '&')
            return false;
        if (p->buffer->size < SGML_VALUE_MAX)
            Append(p, c, SGML_VALUE_MAX);
        return true;
    case S_IN_TAG:
    case S_AFTER_ATTR_NAME:
    case S_AFTER_EQUALS:
        return IsBlank(c);
    case S_COMMENT:
        return c != '-';
    case S_SKIP:
        return c != '>';
    default:
        return false;
    }
}

inline void Parse(SgmlParser *p, unsigned char c)
{
    if (StepQuickly(p, c))
        return;
    while (Step(p, c)) {
    }
}

// A taken byte of UTF-8 input: what the decoder gives back is parsed.
void ParseDecoded(SgmlParser *p, unsigned char c)
{
    char out[UTF8_OUT_MAX];
    const int n = UTF8_Decode(&p->decoder, c, out);
    for (int i = 0; i < n; i++)
        Parse(p, static_cast<unsigned char>(out[i]));
}

// The bytes [at, end) of a block as source, in as few calls as its CRs
// allow (as Take does, each CR is followed by an LF); the index of the first
// byte whose source did not go out.  A failed call takes nothing, so from
// there the bytes go through Take one by one, which stops at the very byte
// where the target gives up.  Nothing is counted here.
int PutSourceRun(SgmlParser *p, const char *bytes, int at, int end)
{
    int (*put)(StructuredStream *, const char *, int) = p->targetClass->putSource;
    if (!put)
        return end;
    if (p->failed)
        return at;
    while (at < end) {
        const void *cr = std::memchr(bytes + at, '\r', static_cast<size_t>(end - at));
        const int stop = cr ? static_cast<int>(static_cast<const char *>(cr) - bytes) : end;
        if (stop > at && put(p->target, bytes + at, stop - at) < 0)
            return at;
        if (stop == end)
            break;
        if (put(p->target, "\r\n", 2) < 0)
            return stop;
        at = stop + 1;
    }
    return end;
}

// Counts, shows and passes on the byte, then parses it; 0 when putSource
// failed.
int Put(SgmlParser *p, unsigned char c)
{
    if (!Take(p, c))
        return 0;
    if (p->utf8)
        ParseDecoded(p, c);
    else
        Parse(p, c);
    return 1;
}

// Text up to the next '<' or '&', the bulk of a page, without the state
// machine: in state 0 every other byte is a character for the target.
// The index of the first byte not taken, or -1 when putSource failed.
int PutTextRun(SgmlParser *p, const char *bytes, int at, int length, int sourced)
{
    const StructuredClass *target = p->targetClass;
    if (p->failed)
        return -1;
    int end = at;
    // In UTF-8 input only ASCII runs go by: the rest goes through the decoder.
    const unsigned char last = p->utf8 ? 0x7F : 0xFF;
    while (end < length && static_cast<unsigned char>(bytes[end]) <= last &&
           !kTextStops.stop[static_cast<unsigned char>(bytes[end])])
        end++;
    int taken = end;
    if (target->putSource) {
        // What went out with the block is counted; the rest byte by byte, so
        // that a failure stops at the same byte.  The bytes taken before it
        // are still text.
        taken = sourced < at ? at : sourced < end ? sourced : end;
        Count(p, taken - at);
        for (; taken < end && Take(p, static_cast<unsigned char>(bytes[taken]));)
            taken++;
    } else {
        Count(p, end - at);
    }
    if (InHiddenText(p)) {
        // Taken as source only.
    } else if (p->putText) {
        if (taken > at)
            p->putText(p->target, bytes + at, taken - at);
    } else {
        for (int i = at; i < taken; i++)
            target->putCharacter(p->target, static_cast<unsigned char>(bytes[i]));
    }
    return taken < end ? -1 : end;
}

}  // namespace

void SGML_SetHost(const SgmlHost *host)
{
    g_host = host ? *host : SgmlHost{};
}

int SGML_SetTextRun(const StructuredClass *targetClass, SgmlTextRun putText)
{
    if (!targetClass)
        return -1;
    TextRunClass *free = nullptr;
    for (TextRunClass &entry : g_textRuns) {
        if (entry.targetClass == targetClass) {
            entry.putText = putText;
            if (!putText)
                entry.targetClass = nullptr;
            return 0;
        }
        if (!entry.targetClass && !free)
            free = &entry;
    }
    if (!putText)
        return 0;
    if (!free)
        return -1;
    *free = TextRunClass{targetClass, putText};
    return 0;
}

Stream *SGML_New(BrowserWindow *window, const Dtd *dtd, StructuredStream *target,
                 Request *request)
{
    if (!dtd || !target || !target->structuredClass)
        return nullptr;
    auto *p = static_cast<SgmlParser *>(MEM_Alloc(sizeof(SgmlParser)));
    if (p) {
        p->buffer = CHUNK_Create(kBufferStep);
        p->openCounts = static_cast<int *>(
            MEM_Calloc(static_cast<size_t>(dtd->elementCount > 0 ? dtd->elementCount : 1), sizeof(int)));
        if (!p->buffer || !p->openCounts) {
            Destroy(p);
            p = nullptr;
        }
    }
    if (!p) {
        Report(window, SGML_TEXT_PARSE_MEMORY);
        return nullptr;
    }
    p->stream.streamClass = &kSgmlClass;
    p->dtd = dtd;
    p->targetClass = target->structuredClass;
    p->target = target;
    p->contentLength = request && request->contentLength > 0 ? request->contentLength : 0;
    p->currentAttribute = -1;
    p->state = S_TEXT;
    p->window = window;
    p->strict = g_host.strictHtml ? (g_host.strictHtml() != 0) : 0;
    p->putText = TextRunOf(p->targetClass);
    if (p->contentLength > 0 && g_host.setProgressRange)
        g_host.setProgressRange(window, p->contentLength);
    return &p->stream;
}

int SGML_PutCharacter(Stream *parser, int character)
{
    SgmlParser *p = ParserOf(parser);
    int result = Put(p, static_cast<unsigned char>(character));
    ShowPosition(p);
    return result;
}

// The meter moves once per string or block: nothing can draw it between
// the bytes of one call.
int SGML_PutString(Stream *parser, const char *text)
{
    SgmlParser *p = ParserOf(parser);
    int result = 1;
    for (; text && *text; text++) {
        if (!Put(p, static_cast<unsigned char>(*text))) {
            result = 0;
            break;
        }
    }
    ShowPosition(p);
    return result;
}

int SGML_PutBlock(Stream *parser, const char *bytes, int length)
{
    SgmlParser *p = ParserOf(parser);
    // The block's source goes out whole, not a call per byte.
    const int sourced = bytes && length > 0 ? PutSourceRun(p, bytes, 0, length) : 0;
    for (int i = 0; bytes && i < length; i++) {
        // A half-read character must meet the next byte in the decoder.
        if (p->state == S_TEXT && !UTF8_Pending(&p->decoder)) {
            i = PutTextRun(p, bytes, i, length, sourced);
            if (i < 0) {
                ShowPosition(p);
                return 0;
            }
            if (i == length)
                break;
        }
        // Put, with its quick part in this loop.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (!Take(p, c, i < sourced)) {
            ShowPosition(p);
            return 0;
        }
        if (p->utf8)
            ParseDecoded(p, c);
        else
            Parse(p, c);
    }
    ShowPosition(p);
    if (p->targetClass->blockDone)
        p->targetClass->blockDone(p->target);
    return 1;
}

void SGML_Free(Stream *parser)
{
    SgmlParser *p = ParserOf(parser);
    if (!p)
        return;
    if (!p->failed) {
        // A character cut by the end of data.
        char out[UTF8_OUT_MAX];
        const int n = UTF8_Finish(&p->decoder, out);
        for (int i = 0; i < n; i++)
            Parse(p, static_cast<unsigned char>(out[i]));
        FlushPending(p);
    }
    FreeOpenElements(p);
    p->targetClass->free(p->target);
    if (p->contentLength > 0 && g_host.setProgressPosition)
        g_host.setProgressPosition(p->window, p->contentLength);
    Destroy(p);
}

void SGML_Abort(Stream *parser, int code)
{
    SgmlParser *p = ParserOf(parser);
    if (!p)
        return;
    FreeOpenElements(p);
    p->targetClass->abort(p->target, code);
    Destroy(p);
}

int SGML_PuttingReference(const Stream *parser)
{
    return parser ? reinterpret_cast<const SgmlParser *>(parser)->puttingReference : 0;
}

void SGML_DecodeUtf8(Stream *parser)
{
    if (parser)
        ParserOf(parser)->utf8 = 1;
}

void SGML_PutAnchorStart(StructuredStream *target, const char *name, const char *href)
{
    if (!target || !target->structuredClass)
        return;
    int present[DTD_MAX_ATTRIBUTES] = {};
    const char *values[DTD_MAX_ATTRIBUTES] = {};
    if (name) {
        present[HTML_A_NAME] = 1;
        values[HTML_A_NAME] = name;
    }
    if (href) {
        present[HTML_A_HREF] = 1;
        values[HTML_A_HREF] = href;
    }
    target->structuredClass->startElement(target, HTML_A, present, values);
}
