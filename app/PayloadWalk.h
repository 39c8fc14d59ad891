// The payload that the executable carries in its resources and the version-step walk over it:
// the payload table ("InFo" 188, an array of 392-byte InfoRecord), one payload resource per
// record (type name = the record's relative path, id = its resource id), and ApplyUpdate, which
// extracts each step's payload and runs the engine on it. The table loading and the walk see the
// update dialog only as an UpdateView. Threading: these run on the update worker thread;
// resource look-ups are safe on any thread once the table is registered.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "InfoRecord.h"
#include "UpdateView.h"
#include "platform/Win32.h"

constexpr WORD kInfoTableId = 188;
constexpr const char* kInfoTableType = "InFo";

// Appends the payload table's whole records to the dialog's table (trailing bytes of a size that
// is not a multiple of 392 are ignored). False, after the list line "ErrorCode = <last error>",
// only when the table resource is missing.
bool LoadInfoTable(UpdateView* dialog);

// The version-step walk over the dialog's table from the installed version: extracts each step's
// payload into the current folder and runs the engine once per step, listing every record it
// gets through. True when the last step was applied. A failed extraction removes what the step
// had extracted and shows its failure as a list line and a message box. The caller holds the
// update lock (UpdateLock.h) for the whole walk.
//
// `commitFinished` says that a begun commit was completed forward just before: the installed
// version is then the one that commit put in. When no record goes on from it and a record ends
// at it, the step of the first such record is the update this run completes: the walk sends the
// dialog the engine's result message with PATCH_OK (the success line and box), reports the step
// ("<from>-<to>", event 16) and returns true, instead of failing for want of a step.
bool ApplyUpdate(UpdateView* dialog, std::string version, bool commitFinished = false);

// Removes the payload folders that an earlier run, killed before it could clean up, left in the
// current folder: the folders of the table's records whose name is of this program's own naming
// ("AutoPatch_..."), below the current folder. Anything else is never touched; a link is removed
// as a link, never followed, whether what it points to exists or not. The caller holds the
// update lock.
void RemoveLeftoverPayloads(const std::vector<InfoRecord>& table);

// Removes what stands as the engine's work folder "TempUpdata" in the current folder: a link of
// that name always (as a link, whether what it points to exists or not), and the folder with all
// it holds when `wholeFolder` is set: for a run whose begun commit was just completed, after which
// nothing of the killed run's work folder is of use. The caller holds the update lock.
void RemoveLeftoverWorkFolder(bool wholeFolder);

// Writes the bytes of resource (type, id) to `destination` (relative to the current folder;
// created or truncated). False when the resource is missing or the file cannot be written whole.
bool ExtractResourceToFile(const std::string& destination, WORD id, const std::string& type);
