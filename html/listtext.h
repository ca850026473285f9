// The text of an anchor or heading as the history and hotlist readers
// collect it: tabs and line ends as blanks, entities as their characters,
// cut at the reader's limit.
#pragma once

#include "html/dtd.h"

// Appends the character to text[0 .. *length) (room for max and a NUL);
// a blank at the start is dropped when asked.
inline void LIST_AppendChar(char *text, int *length, int max, int c, bool dropLeadingBlank)
{
    unsigned char b = static_cast<unsigned char>(c);
    if (b == '\t' || b == '\n' || b == '\r')
        b = ' ';
    if (b == ' ' && dropLeadingBlank && *length == 0)
        return;
    if (*length < max) {
        text[(*length)++] = static_cast<char>(b);
        text[*length] = '\0';
    }
}

// The entity's characters, as LIST_AppendChar would take them one by one.
inline void LIST_AppendEntity(char *text, int *length, int max, const Dtd *dtd, int entity,
                              bool dropLeadingBlank)
{
    if (!dtd || entity < 0 || entity >= dtd->entityCount)
        return;
    for (const char *p = dtd->entityTexts[entity]; *p; ++p)
        LIST_AppendChar(text, length, max, static_cast<unsigned char>(*p), dropLeadingBlank);
}
