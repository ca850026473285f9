// Finding a named anchor in a document, for fragments.
#include <cstring>

#include "html/document.h"
#include "ui/nav.h"

int32_t NAV_FindAnchor(const Document *document, const char *name)
{
    if (!document || !name)
        return -1;
    if (!document->elements || document->elementCount <= 0)
        return 0;
    const CharsetOps *ops = document->pool.ops ? document->pool.ops : TEXT_SingleByteOps();
    const size_t length = std::strlen(name);
    int32_t count = document->elementCount;
    if (count > document->elementCapacity)
        count = document->elementCapacity;
    // At most one visit per element: a damaged chain must not loop.
    int32_t index = 0;
    for (int32_t visited = 0; index >= 0 && index < count && visited < count; ++visited) {
        const Element &element = document->elements[index];
        if ((element.flags & ELEM_FLAG_NAME) && element.nameLength >= 0
            && static_cast<size_t>(element.nameLength) == length
            && ops->compare(&document->pool, name, element.nameOffset, element.nameLength) == 0)
            return index;
        index = element.next;
    }
    return -1;
}
