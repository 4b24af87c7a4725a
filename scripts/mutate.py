#!/usr/bin/env python3
"""Plants faults in the safety code, one at a time, and tells which the suite catches.

Each fault of the table below is a piece of code (found by its text, which
must occur exactly once in its file, never by a line number) and what it is
replaced with. The script copies the working tree (without build/ and .git)
into a scratch folder, builds the test programs there once, then for each
fault alone: applies it, rebuilds the one test program that holds the tests
of that code, runs it (with the fault's GoogleTest filter), and puts the
file back. A fault is "caught" when the program fails (or exceeds the time
limit), "missed" when it passes, "build error" when it does not compile.
At the end it prints the table and the catch ratio (caught of those that
built) and exits 1 when any fault was missed or its text was not found.

Not part of CI: it takes a while (a rebuild and a run per fault).

Usage: scripts/mutate.py [--scratch DIR] [--only ID ...] [--list] [--timeout S]
                         [--stop-after MINUTES]
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Filters per area (GoogleTest's syntax).
DELETE = "DeleteTest.*:DuplicateView*:FileIdentity.*"
TRASH = "TrashTest.*:DeleteTest.*"
REMOVAL = "DeleteTest.*:TrashTest.*:DuplicateView*:FileIdentity.*:Cleanup*:HostileTest.*"
SCAN = "*DuplicateScan*:Checksum.*"
EXPORT = "ExportTest.*"
WINDOW_REMOVE = "FileCommandTest.*:CleanupTest.*:RemovalMessages.*:WindowTest.*Duplicate*"

# (id, file, old text, new text, test program, filter, what the fault is)
FAULTS = [
    # results/DeleteFile.cpp: the checks before and after the move.
    ("del-folder-guard", "results/DeleteFile.cpp",
     "  if (state.isFolder) return TDeleteOutcome::Refused;\n", "",
     "results_tests", REMOVAL, "the folder guard removed"),
    ("del-first-identity-check", "results/DeleteFile.cpp",
     "  if (!IsListedFile(state, entry.listed)) return TDeleteOutcome::Changed;\n", "",
     "results_tests", REMOVAL, "the first identity check removed (the one after the move stays)"),
    ("del-owner-writable", "results/DeleteFile.cpp",
     "  if (!state.ownerWritable) return TDeleteOutcome::Refused;\n", "",
     "results_tests", REMOVAL, "the write-protection guard removed"),
    ("del-last-copy-guard", "results/DeleteFile.cpp",
     "if (view && !HasVerifiedCopy(store, *view, row, entry.listed))",
     "if (view && false && !HasVerifiedCopy(store, *view, row, entry.listed))",
     "results_tests", REMOVAL, "the last-copy guard removed"),
    ("del-partner-by-ctime", "results/DeleteFile.cpp",
     "if (ReadEntryState(path, now) && IsScannedCopy(now, other, view.ChangeTimes[r - 1]))",
     "if (ReadEntryState(path, now) && now.changed == view.ChangeTimes[r - 1])",
     "results_tests", REMOVAL, "a partner accepted by its change time alone"),
    ("del-partner-in-trash", "results/DeleteFile.cpp",
     "    if (InTrash(path)) continue;\n", "",
     "results_tests", REMOVAL, "a copy in a trash counts as the kept copy"),
    ("del-partner-same-file", "results/DeleteFile.cpp",
     "if (r == row || !store.Identity(r, other) || MaybeSameFile(other, self)) continue;",
     "if (r == row || !store.Identity(r, other) || (false && MaybeSameFile(other, self))) continue;",
     "results_tests", REMOVAL, "the file itself (another path to it) counts as its partner"),
    ("del-in-place-check", "results/DeleteFile.cpp",
     "  if (!IsListedFile(now, entry.listed)) return TDeleteOutcome::Changed;\n  if (!CopyLeft(entry)) return TDeleteOutcome::LastCopy;\n  if (::unlinkat(entry.folder.Get(), entry.leaf.c_str(), 0)",
     "  if (!CopyLeft(entry)) return TDeleteOutcome::LastCopy;\n  if (::unlinkat(entry.folder.Get(), entry.leaf.c_str(), 0)",
     "results_tests", DELETE, "the last look before deleting in place (full folder) removed"),
    ("del-check-after-move", "results/DeleteFile.cpp",
     "  if (!IsListedFile(now, entry.listed))\n    return PutBack(entry, entry.folder.Get(), aside,",
     "  if (false)\n    return PutBack(entry, entry.folder.Get(), aside,",
     "results_tests", DELETE, "the identity check of the entry moved aside removed"),
    ("del-full-folder", "results/DeleteFile.cpp",
     "    if (errno == ENOSPC || errno == EDQUOT) return DeleteInPlace(entry);",
     "    if (false && (errno == ENOSPC || errno == EDQUOT)) return DeleteInPlace(entry);",
     "results_tests", DELETE, "a folder without room for a name refuses deleting"),
    ("del-folder-replaced", "results/DeleteFile.cpp",
     "return errno == ELOOP || errno == ENOTDIR ? TDeleteOutcome::FolderReplaced",
     "return false ? TDeleteOutcome::FolderReplaced",
     "results_tests", REMOVAL, "a folder swapped for a link reported as a plain refusal"),
    ("trash-check-after-move", "results/DeleteFile.cpp",
     "  const bool listed = IsListedFile(now, entry.listed);\n  if (listed && CopyLeft(entry)) {",
     "  const bool listed = true;\n  if (listed && CopyLeft(entry)) {",
     "results_tests", TRASH, "the identity check of the entry in the trash removed"),
    ("trash-move-back-skipped", "results/DeleteFile.cpp",
     "  const TDeleteOutcome back =\n      PutBack(entry, trash.files.Get(), name, trash.path + \"files/\" + name, error);",
     "  const TDeleteOutcome back = TDeleteOutcome::ChangedLeftAside;",
     "results_tests", TRASH, "a wrong entry in the trash is not moved back"),
    ("trash-record-kept-after-move-back", "results/DeleteFile.cpp",
     "  if (back != TDeleteOutcome::Changed) return back;\n  DropTrashRecord(trash, name);\n",
     "  if (back != TDeleteOutcome::Changed) return back;\n",
     "results_tests", TRASH, "the record of an entry moved back is left in info/"),
    ("trash-record-kept-after-failed-move", "results/DeleteFile.cpp",
     "    const int err = errno;\n    DropTrashRecord(trash, name);\n",
     "    const int err = errno;\n",
     "results_tests", TRASH, "the record is left when the move into the trash fails"),
    ("trash-record-kept-when-gone", "results/DeleteFile.cpp",
     "    // Gone from the trash already: another program of this user took it.\n"
     "    DropTrashRecord(trash, name);\n",
     "", "results_tests", TRASH, "the record is left when the entry left the trash meanwhile"),

    # results/FileIdentity.cpp: what makes an entry the listed file.
    ("id-size-dropped", "results/FileIdentity.cpp",
     "SameInode(now, listed) && now.Size == listed.Size &&", "SameInode(now, listed) &&",
     "results_tests", REMOVAL, "the size left out of the identity"),
    ("id-last-write-dropped", "results/FileIdentity.cpp",
     " &&\n         now.LastWrite == listed.LastWrite;", ";",
     "results_tests", REMOVAL, "the time of last write left out of the identity"),
    ("id-device-dropped", "results/FileIdentity.cpp",
     "return a.Device == b.Device && a.Inode == b.Inode;", "return a.Inode == b.Inode;",
     "results_tests", REMOVAL, "the device left out of the identity"),
    ("id-folder-accepted", "results/FileIdentity.cpp",
     "return !state.isFolder && SameInode(now, listed)", "return SameInode(now, listed)",
     "results_tests", REMOVAL, "a folder counts as the listed file"),
    ("id-ctime-dropped", "results/FileIdentity.cpp",
     "return IsListedFile(state, listed) && state.changed == changedAtScan;",
     "return IsListedFile(state, listed) && (state.changed == changedAtScan || true);",
     "results_tests", REMOVAL + ":" + SCAN, "the change time left out of the scanned copy"),
    ("id-ctime-seconds", "results/FileIdentity.cpp",
     "* 1000000000u + stx.stx_ctime.tv_nsec;", "* 1000000000u;",
     "results_tests", REMOVAL + ":" + SCAN, "the change time cut to whole seconds"),
    ("id-owner-writable", "results/FileIdentity.cpp",
     "state.ownerWritable = (stx.stx_mode & S_IWUSR) != 0 ||", "state.ownerWritable = true ||",
     "results_tests", REMOVAL, "write protection never seen"),
    ("id-trash-folder-name", "results/FileIdentity.cpp",
     "if (folder == \"Trash\" || folder.rfind(\".Trash-\", 0) == 0) return true;",
     "if (folder == \"Trash\") return true;",
     "results_tests", REMOVAL, "a top trash .Trash-UID not seen as a trash"),
    ("id-same-file-key", "results/FileIdentity.cpp",
     "return SameInode(a, b) || SameFileKey(a) == SameFileKey(b);", "return SameInode(a, b);",
     "results_tests", REMOVAL, "one file seen through an overlay taken for two"),

    # results/DuplicateView.cpp: groups and the plan of keeping one.
    ("view-group-end", "results/DuplicateView.cpp",
     "while (found.Last < n && groups[found.Last] == group) ++found.Last;",
     "while (found.Last + 1 < n && groups[found.Last] == group) ++found.Last;",
     "results_tests", REMOVAL, "off by one at the end of the last group"),
    ("view-group-start", "results/DuplicateView.cpp",
     "while (found.First > 1 && groups[found.First - 2] == group) --found.First;",
     "while (found.First > 2 && groups[found.First - 2] == group) --found.First;",
     "results_tests", REMOVAL, "off by one at the start of the first group"),
    ("view-kept-in-trash", "results/Cleanup.cpp",
     "      inTrash[e] = InTrash(path);\n",
     "      inTrash[e] = false;\n",
     "results_tests", REMOVAL, "a copy in a trash may be the one kept"),
    ("view-plan-last-group", "results/Cleanup.cpp",
     "  const int n = std::min(store.FileCount(), static_cast<int>(groups.size()));\n  for (int first = 1; first <= n;) {\n    TCleanupGroup group;",
     "  const int n = std::min(store.FileCount(), static_cast<int>(groups.size())) - 1;\n  for (int first = 1; first <= n;) {\n    TCleanupGroup group;",
     "results_tests", REMOVAL, "the plan stops a row before the last group's end"),
    ("view-trash-other-rows", "results/DuplicateView.cpp",
     "  if (how == TRemoval::Trash) rows = RowsOfEntry(store, groups, row);",
     "  if (how == TRemoval::Trash && false) rows = RowsOfEntry(store, groups, row);",
     "results_tests", REMOVAL, "other rows of a trashed entry stay listed"),
    ("view-keep-same-entry-rows", "results/DuplicateView.cpp",
     "        for (int r : item.sameEntry) store.ClearRow(r);\n", "",
     "results_tests", REMOVAL, "keeping one leaves the other rows of a moved entry"),
    ("view-blank-rows", "results/DuplicateView.cpp",
     "    if (store.IsBlank(r)) continue;\n", "",
     "results_tests", REMOVAL, "a blank row counts as an entry of its group"),

    # results/Duplicates.cpp: the byte comparison and the checks around it.
    ("scan-memcmp-len-1", "results/Duplicates.cpp",
     "std::memcmp(buffers_.Get(c, len), block, len) != 0",
     "std::memcmp(buffers_.Get(c, len), block, len - 1) != 0",
     "results_tests", SCAN, "the last byte of each compared block skipped"),
    ("scan-last-block", "results/Duplicates.cpp",
     "while (members.size() >= 2 && offset < size) {",
     "while (members.size() >= 2 && offset + 1 < size) {",
     "results_tests", SCAN, "off by one at a file's end: a last block of one byte not compared"),
    ("scan-short-read", "results/Duplicates.cpp",
     "if (ReadFull(*m->file, m->fd.Get(), block, len, offset) != len) {",
     "if (ReadFull(*m->file, m->fd.Get(), block, len, offset) == kReadFailed) {",
     "results_tests", SCAN, "a file shortened while it is read still compared"),
    ("scan-still-listed", "results/Duplicates.cpp",
     "named.isRegular && IsScannedCopy(named, f.first->identity, f.changed.front());",
     "named.isRegular;",
     "results_tests", SCAN, "the last look after the last byte left out"),
    ("scan-still-listed-used", "results/Duplicates.cpp",
     "    if (StillListed(*m))\n", "    if (true || StillListed(*m))\n",
     "results_tests", SCAN, "the end-of-file check never asked"),
    ("scan-descriptor-check", "results/Duplicates.cpp",
     "if (ReadOpenEntryState(m->fd.Get(), state) && state.isRegular &&\n"
     "        IsListedFile(state, m->file->first->identity)) {",
     "if (true || (ReadOpenEntryState(m->fd.Get(), state) && state.isRegular &&\n"
     "        IsListedFile(state, m->file->first->identity))) {",
     "results_tests", SCAN, "the descriptor read is not checked to be the listed file"),
    ("scan-candidate-identity", "results/Duplicates.cpp",
     "    if (!IsListedFile(now, c.identity)) {\n      ++result_.passedOver;",
     "    if (false) {\n      ++result_.passedOver;",
     "results_tests", SCAN, "a candidate changed since the search is compared"),
    ("scan-candidate-regular", "results/Duplicates.cpp",
     "    if (!now.isRegular) continue;\n", "",
     "results_tests", SCAN, "links, FIFOs and devices become candidates"),
    ("scan-look-alikes-merged", "results/Duplicates.cpp",
     "byInode[{c.identity.Device, c.identity.Inode}]", "byInode[{0, c.identity.Inode}]",
     "results_tests", SCAN, "files alike in inode, size and time on two file systems gathered unread"),
    ("scan-maybe-same-group-shown", "results/Duplicates.cpp",
     "                    [&](const TFoundFile& f) { return f.maybeSame == g.files[0].maybeSame; }))",
     "                    [&](const TFoundFile&) { return false; }))",
     "results_tests", SCAN, "a group of files that may all be one file shown"),
    ("scan-entry-once", "results/Duplicates.cpp",
     "if (!entries.insert({folder->identity.Device, folder->identity.Inode, c.name}).second) continue;",
     "entries.insert({folder->identity.Device, folder->identity.Inode, c.name});",
     "results_tests", SCAN, "one entry reached through two paths pairs with itself"),
    ("scan-batch-group-of-one", "results/Duplicates.cpp",
     "if (withFirst.files.size() >= 2) out.push_back(std::move(withFirst));",
     "if (withFirst.files.size() >= 1) out.push_back(std::move(withFirst));",
     "results_tests", SCAN, "off by one at a group's size: a file alone shown as a group"),

    # results/Export.cpp.
    ("export-table-last-row", "results/Export.cpp",
     "  for (int32_t r = 1; r <= rows; ++r) lines.Append(file, r);",
     "  for (int32_t r = 1; r < rows; ++r) lines.Append(file, r);",
     "results_tests", EXPORT, "the table file loses its last row"),
    ("export-list-last-row", "results/Export.cpp",
     "  for (int32_t r = 1; r <= rows; ++r) {\n    const std::string_view folder = store.Folder(r), name = store.Name(r);\n    char* p = file.Reserve(folder.size() + name.size() + 2);",
     "  for (int32_t r = 1; r < rows; ++r) {\n    const std::string_view folder = store.Folder(r), name = store.Name(r);\n    char* p = file.Reserve(folder.size() + name.size() + 2);",
     "results_tests", EXPORT, "the list file loses its last row"),

    # platform/NoLinkPath.cpp.
    ("nolink-resolve-no-symlinks", "platform/NoLinkPath.cpp",
     "how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;",
     "how.resolve = RESOLVE_NO_MAGICLINKS;",
     "results_tests", REMOVAL + ":" + SCAN, "RESOLVE_NO_SYMLINKS dropped"),
    ("nolink-fallback-nofollow", "platform/NoLinkPath.cpp",
     "::openat(cur.Get(), part.c_str(), (last ? flags : kFolderFlags) | O_NOFOLLOW);",
     "::openat(cur.Get(), part.c_str(), (last ? flags : kFolderFlags));",
     "results_tests", REMOVAL + ":" + SCAN, "O_NOFOLLOW dropped where openat2 is missing"),
    ("nolink-read-nofollow", "platform/NoLinkPath.cpp",
     "constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;",
     "constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;",
     "results_tests", SCAN + ":FileIdentity.*", "files to be read opened through a link"),
    ("nolink-read-nonblock", "platform/NoLinkPath.cpp",
     "constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;",
     "constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;",
     "results_tests", SCAN + ":FileIdentity.*", "a FIFO swapped in blocks the reader"),
    ("nolink-stat-follows", "platform/NoLinkPath.cpp",
     "return ::statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,",
     "return ::statx(dirfd, name, AT_NO_AUTOMOUNT,",
     "results_tests", REMOVAL, "the entry's last name looked at through a link"),
    ("nolink-dot-parts", "platform/NoLinkPath.cpp",
     "      if (IsDotPart(std::string_view(piece).substr(p, q - p))) {",
     "      if (false) {",
     "results_tests", REMOVAL, "\".\" and \"..\" taken in a folder path"),

    # platform/Trash.cpp.
    ("trash-sticky-check", "platform/Trash.cpp",
     "(st.st_mode & S_ISVTX) != 0) {", "true) {",
     "results_tests", TRASH, "the sticky bit of $top/.Trash not asked"),
    ("trash-shared-link", "platform/Trash.cpp",
     "TUniqueFd shared(::openat(topFd.Get(), \".Trash\", kFolderFlags | O_NOFOLLOW));",
     "TUniqueFd shared(::openat(topFd.Get(), \".Trash\", kFolderFlags));",
     "results_tests", TRASH, "$top/.Trash followed when it is a link"),
    ("trash-own-folder-link", "platform/Trash.cpp",
     "out.Reset(::openat(parent, name, kFolderFlags | O_NOFOLLOW));",
     "out.Reset(::openat(parent, name, kFolderFlags));",
     "results_tests", TRASH, "a trash's own folders followed when they are links"),
    ("trash-own-folder-owner", "platform/Trash.cpp",
     "if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||",
     "if (!S_ISDIR(st.st_mode) ||",
     "results_tests", TRASH, "a trash folder of another user used"),
    ("trash-own-folder-writable", "platform/Trash.cpp",
     "(othersBarred && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {",
     "(othersBarred && false)) {",
     "results_tests", TRASH, "a top trash others may write to used"),
    ("trash-home-owner", "platform/Trash.cpp",
     "if (::fstat(folder.Get(), &st) != 0 || st.st_uid != ::geteuid()) {",
     "if (::fstat(folder.Get(), &st) != 0) {",
     "results_tests", TRASH, "a home trash of another user used"),
    ("trash-record-excl", "platform/Trash.cpp",
     "O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));",
     "O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));",
     "results_tests", TRASH, "an existing record overwritten (O_EXCL dropped)"),
    ("trash-files-name-check", "platform/Trash.cpp",
     "if (::fstatat(trash.files.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||\n        errno != ENOENT) {",
     "if (false && (::fstatat(trash.files.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||\n        errno != ENOENT)) {",
     "results_tests", TRASH, "a name that files/ holds without a record reserved"),
    ("trash-record-write-error", "platform/Trash.cpp",
     "if (!written || closed != 0) {", "if ((!written && false) || closed != 0) {",
     "results_tests", TRASH, "a record that could not be written counts as written"),
    ("trash-tmpfs", "platform/Trash.cpp",
     "return magic == TMPFS_MAGIC || magic == RAMFS_MAGIC;",
     "return false && (magic == TMPFS_MAGIC || magic == RAMFS_MAGIC);",
     "results_tests", TRASH, "a file system in memory gets a top trash"),
    ("trash-top-beyond-mount", "platform/Trash.cpp",
     "if (!SameMount(there, at) || (there.inode == here.inode && there.device == here.device)) break;",
     "if (there.inode == here.inode && there.device == here.device) break;",
     "results_tests", TRASH, "the top folder searched beyond the mount"),
    ("trash-path-space-unescaped", "platform/Trash.cpp",
     "c == '.' || c == '_' || c == '~' || c == '/') {",
     "c == '.' || c == '_' || c == '~' || c == '/' || c == ' ') {",
     "platform_tests", "TrashInfo*", "a space left unescaped in a record's path"),
    ("trash-path-decode-end", "platform/Trash.cpp",
     "if (i + 2 >= text.size()) return false;", "if (i + 2 > text.size()) return false;",
     "platform_tests", "TrashInfo*", "an escape cut by the text's end read past it"),

    # platform/MoveEntry.cpp.
    ("move-noreplace", "platform/MoveEntry.cpp",
     "::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE)",
     "::renameat2(fromDir, from, toDir, to, 0)",
     "results_tests", REMOVAL + ":MoveEntry.*", "RENAME_NOREPLACE dropped"),
    ("move-fallback-exists-check", "platform/MoveEntry.cpp",
     "if (::fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {",
     "if (false && ::fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {",
     "results_tests", REMOVAL + ":MoveEntry.*", "without rename flags a taken name is replaced"),
    ("move-fallback-shared-rename", "platform/MoveEntry.cpp",
     "if (::linkat(fromDir, from, toDir, to, 0) != 0) return false;",
     "if (::renameat(fromDir, from, toDir, to) != 0) return false;",
     "results_tests", REMOVAL + ":MoveEntry.*", "without rename flags a move back replaces a name taken meanwhile"),

    # platform/NoLinkPath.cpp (the content search on the readers).
    ("content-examined-identity", "platform/NoLinkPath.cpp",
     "  if (static_cast<uint64_t>(st.st_dev) != device || static_cast<uint64_t>(st.st_ino) != inode) {",
     "  if (false && (device | inode) != 0) {",
     "engine_content_tests", "ExaminedFileScan.*", "a file put in the examined one's place read"),

    # platform/SaveFile.cpp (the saves of export).
    ("save-fsync", "platform/SaveFile.cpp",
     "  if (replaces && SyncNewFile(fd_.Get()) != 0) Fail(errno);\n",
     "  if (false && replaces && SyncNewFile(fd_.Get()) != 0) Fail(errno);\n",
     "platform_tests", "SaveFile*", "no fsync before the rename"),
    ("save-fsync-error", "platform/SaveFile.cpp",
     "  if (replaces && SyncNewFile(fd_.Get()) != 0) Fail(errno);\n",
     "  if (replaces) (void)SyncNewFile(fd_.Get());\n",
     "platform_tests", "SaveFile*", "an fsync error ignored"),
    ("save-write-error", "platform/SaveFile.cpp",
     "    if (n <= 0) Fail(n < 0 ? errno : ENOSPC);\n", "    if (n <= 0) break;\n",
     "results_tests", EXPORT, "a write error ignored"),
    ("save-read-only-target", "platform/SaveFile.cpp",
     "  if (exists && ::access(target_.c_str(), W_OK) != 0) RaiseErrno(errno);\n", "",
     "platform_tests", "SaveFile*", "a read-only target replaced"),
    ("save-leftover-age", "platform/SaveFile.cpp",
     "st.st_uid == ::geteuid() && written < start)",
     "st.st_uid == ::geteuid() && (written < start || true))",
     "platform_tests", "SaveFile*", "leftovers of this run's saves removed too"),
    ("save-leftover-owner", "platform/SaveFile.cpp",
     "if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && written < start)",
     "if (S_ISREG(st.st_mode) && written < start)",
     "platform_tests", "SaveFile*", "another user's files of the pattern removed"),
    ("save-leftover-pattern", "platform/SaveFile.cpp",
     "  if (std::strlen(rest) != kTempRandomLength) return false;\n", "",
     "platform_tests", "SaveFile*", "names longer than the pattern taken for leftovers"),
    ("save-temp-removed-on-failure", "platform/SaveFile.cpp",
     "  fd_.Reset();\n  if (!temp_.empty()) ::unlink(temp_.c_str());\n  temp_.clear();",
     "  fd_.Reset();\n  temp_.clear();",
     "platform_tests", "SaveFile*", "a failed save leaves its new file"),
    ("save-mode-kept", "platform/SaveFile.cpp",
     "const mode_t mode = exists ? (st.st_mode & 07777) : NewFileMode();",
     "const mode_t mode = NewFileMode();",
     "results_tests", EXPORT, "the replaced file's permission bits not kept"),

    # results/Cleanup.cpp and the undo: replacing copies and taking them back.
    ("undo-arrival-unchecked", "results/DeleteFile.cpp",
     "!IsListedFile(arrived, place.identity)",
     "false",
     "results_tests", TRASH, "undo keeps whatever arrived under the name, not the file that went"),
    ("link-no-last-look", "results/Cleanup.cpp",
     "  if (!ReadOpenEntryState(copy.Get(), last) ||\n",
     "  if (!ReadOpenEntryState(copy.Get(), last) && false &&\n",
     "results_tests", REMOVAL, "the copy's last look before the link is swapped in skipped"),
    ("cleanup-immutable-unread", "results/Cleanup.cpp",
     "  if (state.immutable) return TCleanupOutcome::Immutable;\n", "",
     "results_tests", REMOVAL, "an immutable copy is not told as such before its link is made"),
    ("link-drop-untaken", "results/Cleanup.cpp",
     "    if (intact) TakeKeptChange();\n", "    (void)intact;\n",
     "results_tests", REMOVAL, "taking the private name away again is taken for a change of the kept file by another program"),
    ("link-rows-stale", "results/Cleanup.cpp",
     "    if (action_ != TCleanupAction::HarteVerknuepfung || keptChange_ == 0) return;\n",
     "    return;\n",
     "results_tests", REMOVAL, "rows linked early keep a change time from before the later steps"),
    ("cleanup-closer-leaks", "results/Cleanup.cpp",
     "      ::close(fd);\n      lock.lock();\n",
     "      (void)fd;\n      lock.lock();\n",
     "results_tests", REMOVAL, "the replaced copies' descriptors handed over are never closed"),
    ("cleanup-own-changes-lost", "results/Cleanup.cpp",
     "    times_[key] = changed;\n", "    (void)key, (void)changed;\n",
     "results_tests", REMOVAL, "the change times the run's own steps gave are forgotten"),
    ("cleanup-stop-uncounted", "results/Cleanup.cpp",
     "  if (stop) book.result.NotTried = plan.Files - tried;\n", "",
     "results_tests", REMOVAL, "a stop of groups side by side counts nothing as untried"),
    ("cleanup-enters-unfinished", "results/Cleanup.cpp",
     "if (entered == groups.size() || !finished[entered]) return;",
     "if (entered == groups.size()) return;",
     "results_tests", REMOVAL, "a group still running on the helper is entered as it stands"),
    ("cleanup-kept-gone-as-missing", "results/Cleanup.cpp",
     "    if (err == ENOENT && ::fstat(keptFd_.Get(), &kept) == 0 && kept.st_nlink == 0)\n",
     "    if (err == ENOENT && ::fstat(keptFd_.Get(), &kept) == 0 && kept.st_nlink == 0 && false)\n",
     "results_tests", REMOVAL, "a kept file gone before its further name is made tells the copy missing"),
    ("cleanup-append-only-unread", "results/FileIdentity.cpp",
     "(STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;", "STATX_ATTR_IMMUTABLE) != 0;",
     "results_tests", REMOVAL, "an append-only copy is not told as such before its link is made"),
    ("cleanup-no-thread-throws", "results/Cleanup.cpp",
     "    // yet, and this thread does it all.\n    return oneAfterTheOther();",
     "    // yet, and this thread does it all.\n    throw;",
     "results_tests", REMOVAL, "no thread to be had for a second group ends the run with nothing done"),
    ("cleanup-closer-without-thread", "results/Cleanup.cpp",
     "        if (threads_.empty()) {\n", "        if (false) {\n",
     "results_tests", REMOVAL, "a replaced copy's descriptor waits for a closing thread that never came"),
    ("share-swap-told-as-failure", "results/Cleanup.cpp",
     "    if (errno == ELOOP || errno == EISDIR || errno == ENXIO)\n", "    if (false)\n",
     "results_tests", REMOVAL, "a link or folder put under the copy's name before sharing told as a failure"),
    ("reference-by-identity-dropped", "results/Cleanup.cpp",
     "      if (folderIds.count({st.st_dev, st.st_ino}))",
     "      if (false)",
     "results_tests", REMOVAL, "a reference folder seen through a bind mount no longer protects"),

    # app/Tx_main.cpp: the delete and keep-one handlers.
    ("win-highlight-after-scan", "app/Tx_main.cpp",
     "    results_->SetGroups(found.Groups);\n    ClearHighlight();\n",
     "    results_->SetGroups(found.Groups);\n",
     "app_tests", WINDOW_REMOVE, "the highlight kept over the rewritten rows of the scan"),
    ("win-remove-without-view", "app/Tx_main.cpp",
     "RemoveRowFile(store, row, duplicateView_ ? &lastScan_ : nullptr, how, &reason);",
     "RemoveRowFile(store, row, nullptr, how, &reason);",
     "app_tests", WINDOW_REMOVE, "deleting in the duplicate view without the last-copy guard"),
    # Not seen by the suite: the guard stands behind the table's row count,
    # which follows the list after every search, scan and removal, so no
    # highlight names a row beyond it. Only a scan that fails with an
    # exception midway could leave more rows shown, and no test can make it
    # fail there.
    ("win-remove-beyond-rows", "app/Tx_main.cpp",
     "  if (row < 1 || row > FileCount()) return;\n  const TRowStore& store = results_->Store();\n  std::string reason;",
     "  if (row < 1) return;\n  const TRowStore& store = results_->Store();\n  std::string reason;",
     "app_tests", WINDOW_REMOVE, "a hidden row beyond the list deleted"),
    ("win-refused-rows-cleared", "app/Tx_main.cpp",
     "    if (!text.empty()) ui_.ShowMessage(TMsgKind::Error, Q(text));\n    return;\n  }",
     "    if (!text.empty()) ui_.ShowMessage(TMsgKind::Error, Q(text));\n  }",
     "app_tests", WINDOW_REMOVE, "a refused row blanked as if deleted"),
    ("win-remove-while-busy", "app/Tx_main.cpp",
     "void TfrmTrawlix::RemoveCommand(TRemoval how) {\n  if (TableBusy()) return;\n",
     "void TfrmTrawlix::RemoveCommand(TRemoval how) {\n",
     "app_tests", WINDOW_REMOVE, "deleting while the table is rewritten"),
    # Not seen by the suite, and no test can: the store marks only blank rows
    # as removed, and the rows of a file that was not moved are not blank.
    ("win-keep-one-marks-failed", "app/Tx_main.cpp",
     "        if (d.Outcome != TCleanupOutcome::Done) continue;\n        results_->Store().MarkRemoved(d.Row, how);",
     "        results_->Store().MarkRemoved(d.Row, how);",
     "app_tests", WINDOW_REMOVE, "rows of files not moved drawn as moved"),
    ("win-trash-outside-view", "app/Tx_main.cpp",
     "  if (duplicateView_) RemoveCommand(TRemoval::Trash);", "  RemoveCommand(TRemoval::Trash);",
     "app_tests", WINDOW_REMOVE, "the trash command outside the duplicate view"),
    ("win-keep-one-while-busy", "app/Tx_main.cpp",
     "void TfrmTrawlix::mnuAufraeumenClick(QObject*) {\n  if (TableBusy() || !duplicateView_) return;",
     "void TfrmTrawlix::mnuAufraeumenClick(QObject*) {\n  if (!duplicateView_) return;",
     "app_tests", WINDOW_REMOVE, "keeping one while the table is rewritten"),
]


def log(msg):
    print(msg, flush=True)


def sync_tree(scratch):
    """Copies the working tree's files into scratch; only those that differ
    are written, so the build there redoes only what changed."""
    listed = subprocess.run(
        ["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        cwd=ROOT, check=True, capture_output=True).stdout.split(b"\0")
    for raw in listed:
        if not raw:
            continue
        rel = raw.decode("utf-8", "surrogateescape")
        src, dst = ROOT / rel, scratch / rel
        if not src.is_file():
            continue
        data = src.read_bytes()
        if dst.is_file() and dst.read_bytes() == data:
            continue
        dst.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(src, dst)
        os.utime(dst)  # newer than the objects built from the old text


def build_env():
    env = dict(os.environ)
    # Objects of the working tree's own build are found again in the cache.
    env.setdefault("CCACHE_BASEDIR", "/")
    env.setdefault("CCACHE_NOHASHDIR", "1")
    env["QT_QPA_PLATFORM"] = "offscreen"
    return env


def configure(scratch, env):
    build = scratch / "build" / "test"
    if (build / "build.ninja").exists():
        return build
    cmd = ["cmake", "-S", str(scratch), "-B", str(build), "-G", "Ninja",
           "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DTRAWLIX_WERROR=ON"]
    if shutil.which("ccache"):
        cmd.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
    subprocess.run(cmd, check=True, env=env, stdout=subprocess.DEVNULL)
    return build


def ninja(build, target, env):
    r = subprocess.run(["nice", "-n", "10", "cmake", "--build", str(build), "--target", target],
                       env=env, capture_output=True, text=True)
    return r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]


def run_tests(build, program, gfilter, timeout, env):
    exe = build / "tests" / program
    try:
        r = subprocess.run(["nice", "-n", "10", str(exe), "--gtest_filter=" + gfilter,
                            "--gtest_brief=1"],
                           cwd=build / "tests", env=env, capture_output=True, text=True,
                           timeout=timeout)
    except subprocess.TimeoutExpired:
        return "timeout", ""
    failed = [line for line in r.stdout.splitlines() if line.startswith("[  FAILED  ]")]
    return ("passed" if r.returncode == 0 else "failed"), "\n".join(failed[:6])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--scratch", default="/tmp/trawlix-mutate",
                    help="the copy of the tree the faults are planted in")
    ap.add_argument("--only", nargs="*", default=[], help="only these fault ids")
    ap.add_argument("--list", action="store_true", help="list the faults and stop")
    ap.add_argument("--timeout", type=int, default=600, help="seconds a test run may take")
    ap.add_argument("--stop-after", type=int, default=0,
                    help="start no further fault after this many minutes (the rest: not run)")
    args = ap.parse_args()

    faults = FAULTS
    ids = [f[0] for f in FAULTS]
    if len(set(ids)) != len(ids):
        sys.exit("fault ids are not unique")
    if args.only:
        unknown = set(args.only) - set(ids)
        if unknown:
            sys.exit("unknown fault ids: " + " ".join(sorted(unknown)))
        faults = [f for f in FAULTS if f[0] in args.only]
    if args.list:
        for fid, path, _, _, program, _, what in faults:
            print(f"{fid:36} {path:28} {program:15} {what}")
        return 0

    # Every fault's text must be found exactly once before anything is built.
    missing = []
    for fid, path, old, new, *_ in faults:
        n = (ROOT / path).read_text().count(old)
        if n != 1:
            missing.append(f"{fid}: its text occurs {n} times in {path}")
    if missing:
        for m in missing:
            print("NOT FOUND " + m, file=sys.stderr)
        sys.exit("the fault table no longer fits the code: mend the texts above")

    scratch = pathlib.Path(args.scratch)
    scratch.mkdir(parents=True, exist_ok=True)
    env = build_env()
    log(f"copying the tree to {scratch}")
    sync_tree(scratch)
    build = configure(scratch, env)
    programs = sorted({f[4] for f in faults})
    for program in programs:
        log(f"building {program} (unchanged)")
        ok, out = ninja(build, program, env)
        if not ok:
            print(out, file=sys.stderr)
            sys.exit(f"the unchanged tree does not build {program}")
    # The filters must pass on the unchanged tree, or a failure says nothing.
    for program, gfilter in sorted({(f[4], f[5]) for f in faults}):
        state, detail = run_tests(build, program, gfilter, args.timeout, env)
        if state != "passed":
            print(detail, file=sys.stderr)
            sys.exit(f"{program} --gtest_filter={gfilter} fails on the unchanged tree")

    results = []
    start = time.time()
    for i, (fid, path, old, new, program, gfilter, what) in enumerate(faults, 1):
        if args.stop_after and time.time() - start > 60 * args.stop_after:
            results.append((fid, "not run", what, ""))
            continue
        target = scratch / path
        original = target.read_text()
        if original.count(old) != 1:
            results.append((fid, "not found", what, ""))
            continue
        t0 = time.time()
        try:
            target.write_text(original.replace(old, new))
            ok, out = ninja(build, program, env)
            if not ok:
                state = "build error"
                detail = "\n".join(line for line in out.splitlines() if "error" in line)
            else:
                state, detail = run_tests(build, program, gfilter, args.timeout, env)
                state = {"passed": "MISSED", "failed": "caught", "timeout": "caught"}[state] + (
                    " (timeout)" if state == "timeout" else "")
        finally:
            target.write_text(original)
            os.utime(target)
        results.append((fid, state, what, detail))
        log(f"[{i:2}/{len(faults)}] {fid:36} {state:16} {time.time() - t0:5.0f}s  {what}")
    # Leave the scratch build as the tree is.
    for program in programs:
        ninja(build, program, env)

    caught = sum(1 for r in results if r[1].startswith("caught"))
    built = sum(1 for r in results if r[1].startswith(("caught", "MISSED")))
    log("")
    log(f"{'fault':36} {'result':16} what")
    for fid, state, what, detail in results:
        log(f"{fid:36} {state:16} {what}")
        if state.startswith(("caught", "build error")) and detail:
            for line in detail.splitlines()[:2]:
                log(f"{'':38}{line}")
    missed = [r for r in results if r[1] == "MISSED"]
    log("")
    log(f"caught {caught} of {built} faults that built ({100.0 * caught / max(built, 1):.0f} %), "
        f"{len(results) - built} not built, not found or not run, in {time.time() - start:.0f}s")
    return 1 if missed or built < len(results) else 0


if __name__ == "__main__":
    sys.exit(main())
