// Presenting a document by its type's registry record, and the registry's
// routines for the preferences and the file scheme.
#include "net/mime.h"

#include "core/hash.h"
#include "core/prefs.h"
#include "core/str.h"
#include "core/window.h"
#include "net/fileload.h"
#include "net/filewriter.h"
#include "net/request.h"

namespace {

HashTable *InitTypes()
{
    return MIME_InitTypes();
}

// The table argument is ignored because the registry is the one mime.cpp holds. The null routine
// leaves a built-in presenter in place.
int RegisterType(HashTable *, const PrefFileTypeInfo *info)
{
    if (!info)
        return -1;
    return MIME_RegisterType(info->type, info->description, info->suffixes, info->encoding,
                             info->command, nullptr, info->ddeServices)
        ? 0
        : -1;
}

// Fills `info` with pointers into the record, not copies, so they hold only until the type is
// changed or deleted or the registry is freed.
int DescribeType(const HashTable *, int index, PrefFileTypeInfo *info)
{
    const FileType *record = MIME_TypeAt(index);
    if (!record || !info)
        return -1;
    info->type = ATOM_Name(record->type);
    info->description = record->description;
    info->suffixes = record->suffixes;
    info->encoding = record->encoding ? ATOM_Name(record->encoding) : "";
    info->command = record->command;
    info->ddeServices = record->ddeService;
    info->registeredByDde = record->madeByDde;
    return 0;
}

void FreeTypes(HashTable *)
{
    MIME_FreeTypes();
}

// Returns the type's atom, or 0 for an unknown suffix, in which case *encoding is left as it was.
int TypeForSuffix(const char *suffix, int *encoding)
{
    const FileType *record = MIME_TypeForSuffix(suffix);
    if (!record)
        return 0;
    *encoding = record->encoding;
    return record->type;
}

// *suffixes points into the record and lives no longer than it does. For an unknown type neither
// output is written.
int FindType(int type, int *encoding, const char **suffixes)
{
    const FileType *record = MIME_FindTypeByAtom(type);
    if (!record)
        return 0;
    *encoding = record->encoding;
    *suffixes = record->suffixes;
    return 1;
}

}  // namespace

// Chooses the presenter in a fixed order: a viewer that passes the registration check, the
// record's DDE service, its helper command, its built-in routine, and last saving to disk. A
// helper command therefore wins over the built-in routine. The choice is noted in record->mode
// before the document is handed on.
Stream *MIME_PresentByType(BrowserWindow *window, Request *request, void *data, int inputType,
                           int outputFormat, Stream *sink)
{
    if (window)
        window->presentedType = inputType;
    const FileWriterHooks *hooks = FMT_GetWriterHooks();
    FileType *record = MIME_FindTypeByAtom(inputType);
    if (!record)
        return FMT_SaveToDisk(window, request, data, inputType, outputFormat, sink);
    if (hooks->checkViewerRegistration && hooks->checkViewerRegistration(inputType)) {
        // The hook may change the registry, so the record is looked up again by its atom; the
        // pointer from before the call may be dead.
        if ((record = MIME_FindTypeByAtom(inputType)) != nullptr) {
            record->mode = MIME_MODE_DDE;
            return FMT_SaveForDdeViewer(window, request, data, inputType, outputFormat, sink);
        }
        return FMT_SaveToDisk(window, request, data, inputType, outputFormat, sink);
    }
    // The check may have taken a type its viewer made.
    if ((record = MIME_FindTypeByAtom(inputType)) == nullptr)
        return FMT_SaveToDisk(window, request, data, inputType, outputFormat, sink);
    // A type with a DDE service does not fall through to the helper or the built-in routine:
    // without a command, or when the viewer neither runs nor can be launched, the result is NULL.
    // The running server is asked for first, so that a second copy is not launched.
    if (record->ddeService[0]) {
        if (record->command[0]
            && ((hooks->isServerRunning && hooks->isServerRunning(record->ddeService))
                || (hooks->launchViewer && hooks->launchViewer(record->command)))) {
            // Keeps the name of the service chosen for this document apart from ddeService, which
            // a later registration may overwrite.
            STR_CopyN(record->activeService, record->ddeService, sizeof record->activeService - 1);
            record->mode = MIME_MODE_DDE;
            return FMT_SaveDeferred(window, request, data, inputType, outputFormat, sink);
        }
        return nullptr;
    }
    if (record->command[0]) {
        record->mode = MIME_MODE_HELPER;
        return FMT_SaveAndLaunch(window, request, data, inputType, outputFormat, sink);
    }
    if (record->builtIn) {
        record->mode = MIME_MODE_BUILT_IN;
        // The built-in routine writes to the request's own sink when there is a request; the
        // `sink` argument serves only without one.
        return record->builtIn(window, request, data, inputType, outputFormat,
                               request ? request->sink : sink);
    }
    record->mode = MIME_MODE_ASK;
    return FMT_SaveToDisk(window, request, data, inputType, outputFormat, sink);
}

// Hands the adapters above to the preferences and the file scheme. Calling it again sets the
// routines anew but keeps a registry that already exists, with the types added to it.
void MIME_InstallRegistry()
{
    PrefFileTypeOps ops = {};
    ops.initTypes = InitTypes;
    ops.registerType = RegisterType;
    ops.describeType = DescribeType;
    ops.freeTypes = FreeTypes;
    PREF_SetFileTypeOps(&ops);
    FileTypeHooks hooks = {};
    hooks.typeForSuffix = TypeForSuffix;
    hooks.findType = FindType;
    FILE_SetTypeHooks(&hooks);
    FMT_SetConverter("MIME_PresentByType", MIME_PresentByType);
    // The built-in types type files from the start; the preferences' set-up
    // makes the registry again before reading the INI file.
    if (!MIME_Registry())
        MIME_InitTypes();
}
