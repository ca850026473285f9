#include "core/inifile.h"

#include <cstring>

#include "core/mem.h"

// The file is kept whole; sections and keys point into it.  The rules are
// those of the system's profile reader: a line is cut at LF and trimmed of
// blanks (CR and Ctrl-Z among them); "[name]" up to the line's last ']'
// starts a section, its name trimmed; any other line is a key (';' marks no
// comment), its name
// trimmed, its value after the first '=' without leading blanks (a line
// without '=' is a key with no value).  Keys before the first section
// belong to the section named "".  A lookup takes the first section of that
// name and, in it, the first key of that name, both without regard to case.
struct IniKey {
    size_t name, nameLength;
    size_t value, valueLength;
    int hasValue;
};

struct IniSection {
    size_t name, nameLength;
    size_t firstKey, keyCount;
};

struct IniFile {
    char *text;
    IniKey *keys;
    size_t keyCount;
    IniSection *sections;
    size_t sectionCount;
};

namespace {

bool IsBlank(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u == ' ' || (u >= '\t' && u <= '\r') || u == 0x1a;
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Narrows [*start, *end) of the text to its part without blanks at either end.
void TrimSpan(const char *text, size_t *start, size_t *end)
{
    while (*start < *end && IsBlank(text[*start]))
        ++*start;
    while (*end > *start && IsBlank(text[*end - 1]))
        --*end;
}

// The name as a lookup trims it.
void Trim(const char *name, const char **start, size_t *length)
{
    size_t a = 0;
    size_t b = std::strlen(name);
    TrimSpan(name, &a, &b);
    *start = name + a;
    *length = b - a;
}

bool SameName(const char *text, size_t at, size_t length, const char *name, size_t nameLength)
{
    if (length != nameLength)
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (Lower(text[at + i]) != Lower(name[i]))
            return false;
    }
    return true;
}

const IniKey *Find(const IniFile *file, const char *section, const char *key)
{
    if (!file || !section || !key)
        return nullptr;
    const char *sectionName;
    size_t sectionLength;
    const char *keyName;
    size_t keyLength;
    Trim(section, &sectionName, &sectionLength);
    Trim(key, &keyName, &keyLength);
    for (size_t s = 0; s < file->sectionCount; ++s) {
        const IniSection &in = file->sections[s];
        if (!SameName(file->text, in.name, in.nameLength, sectionName, sectionLength))
            continue;
        for (size_t k = in.firstKey; k < in.firstKey + in.keyCount; ++k) {
            const IniKey &entry = file->keys[k];
            if (SameName(file->text, entry.name, entry.nameLength, keyName, keyLength))
                return &entry;
        }
        return nullptr;  // only the first section of the name counts
    }
    return nullptr;
}

// Copies at most size - 1 bytes and the NUL.
size_t CopyCut(char *buffer, size_t size, const char *from, size_t length)
{
    if (length > size - 1)
        length = size - 1;
    std::memcpy(buffer, from, length);
    buffer[length] = '\0';
    return length;
}

}  // namespace

IniFile *INI_Parse(const char *text, size_t length)
{
    if (!text && length)
        return nullptr;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0 || c > 127)
            return nullptr;
    }
    auto *file = static_cast<IniFile *>(MEM_Alloc(sizeof(IniFile)));
    if (!file)
        return nullptr;
    // At most one key or section per line, and the section "" first.
    size_t lines = 1;
    for (size_t i = 0; i < length; ++i)
        lines += text[i] == '\n';
    file->text = static_cast<char *>(MEM_Alloc(length + 1));
    file->keys = static_cast<IniKey *>(MEM_Calloc(lines, sizeof(IniKey)));
    file->sections = static_cast<IniSection *>(MEM_Calloc(lines + 1, sizeof(IniSection)));
    if (!file->text || !file->keys || !file->sections) {
        INI_Free(file);
        return nullptr;
    }
    if (length)
        std::memcpy(file->text, text, length);
    const char *t = file->text;
    file->sectionCount = 1;  // "", for the keys before the first section

    size_t start = 0;
    while (start < length) {
        size_t end = start;
        while (end < length && t[end] != '\n')
            ++end;
        const size_t next = end + 1;
        size_t a = start;
        size_t b = end;
        TrimSpan(t, &a, &b);
        start = next;
        if (a >= b)
            continue;
        if (t[a] == '[') {
            size_t close = b;
            while (close > a && t[close - 1] != ']')
                --close;
            if (close > a) {  // close - 1 is the last ']'
                // The name between the brackets, trimmed.
                size_t name = a + 1;
                size_t nameEnd = close - 1;
                TrimSpan(t, &name, &nameEnd);
                IniSection &s = file->sections[file->sectionCount++];
                s.name = name;
                s.nameLength = nameEnd - name;
                s.firstKey = file->keyCount;
                continue;
            }
        }
        IniKey &k = file->keys[file->keyCount++];
        ++file->sections[file->sectionCount - 1].keyCount;
        k.name = a;
        size_t equals = a;
        while (equals < b && t[equals] != '=')
            ++equals;
        if (equals < b) {
            size_t nameStart = a;
            size_t nameEnd = equals;
            TrimSpan(t, &nameStart, &nameEnd);
            k.nameLength = nameEnd - a;
            size_t value = equals + 1;
            size_t valueEnd = b;
            TrimSpan(t, &value, &valueEnd);
            k.value = value;
            k.valueLength = b - value;
            k.hasValue = 1;
        } else {
            k.nameLength = b - a;
        }
    }
    return file;
}

void INI_Free(IniFile *file)
{
    if (!file)
        return;
    MEM_Free(file->text);
    MEM_Free(file->keys);
    MEM_Free(file->sections);
    MEM_Free(file);
}

size_t INI_GetString(const IniFile *file, const char *section, const char *key,
                     const char *fallback, char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    const IniKey *entry = Find(file, section, key);
    const char *value;
    size_t n;
    if (entry && entry->hasValue) {
        value = file->text + entry->value;
        n = entry->valueLength;
    } else {
        // The fallback loses its trailing blanks (not its first character).
        value = fallback ? fallback : "";
        n = std::strlen(value);
        while (n > 1 && value[n - 1] == ' ')
            --n;
    }
    // A value between a pair of quotes (the fallback too) loses them; cut
    // short, it keeps the opening one's place and loses its last character
    // instead, as the system's reader does.
    if (n >= 2 && (value[0] == '"' || value[0] == '\'') && value[n - 1] == value[0]) {
        ++value;
        --n;
        const size_t copied = CopyCut(buffer, size, value, n);
        if (size >= n && copied > 0) {
            buffer[copied - 1] = '\0';
            return copied - 1;
        }
        return copied;
    }
    return CopyCut(buffer, size, value, n);
}

unsigned INI_GetInt(const IniFile *file, const char *section, const char *key, int fallback)
{
    char text[30];
    if (INI_GetString(file, section, key, "", text, sizeof text) == 0)
        return static_cast<unsigned>(fallback);
    const char *p = text;
    while (*p && static_cast<unsigned char>(*p) <= ' ')
        ++p;
    bool negative = false;
    if (*p == '+') {
        ++p;
    } else if (*p == '-') {
        negative = true;
        ++p;
    }
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'o' || p[1] == 'b')) {
        base = p[1] == 'x' ? 16 : p[1] == 'o' ? 8 : 2;
        p += 2;
    }
    unsigned total = 0;
    for (;; ++p) {
        const char c = *p;
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'Z')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'z')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else
            break;
        if (digit >= base)
            break;
        total = total * base + digit;
    }
    return negative ? 0u - total : total;
}
