// The search plan: the folders to walk, each with its masks, subfolder
// switch and level limits, and the acceptance test for every entry found.
//
// A plan is built from a copy of the criteria when a search starts and its
// criteria never change afterwards. The thread that walks calls Matches and
// the setters below; the walk's reader threads call the const tests
// (MatchesBeforeContent, SkipsFolder, Content()) at the same time, which
// touch nothing the setters write.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ContentSearch.h"
#include "engine/SearchCriteria.h"
#include "platform/DirEnum.h"
#include "platform/EntryList.h"
#include "platform/Mask.h"

namespace trawlix {

// One folder to walk.
class TTargetFolder {
 public:
  std::string Folder;  // full path ending in "/"
  bool Subfolders = false;
  // The masks searched in this folder, in order; the names of
  // ExactFolders/ExactNames stand here as their bytes. Never empty once
  // built.
  std::vector<std::string> FileMasks;
  uint16_t MinLevel = 0;
  uint16_t MaxLevel = 0;

  // FileMasks compiled for matching, in the same order; filled when the plan
  // is complete. An exact name compiles to a literal mask.
  std::vector<TNameMask> CompiledMasks;
  // Which entries of FileMasks are exact names, in the same order.
  std::vector<bool> ExactMasks;
};

// The plan's folders (owned) and its copy of the exclusion masks.
class TTargetFolderList {
 public:
  TTargetFolderList();
  ~TTargetFolderList();
  TTargetFolderList(const TTargetFolderList&) = delete;
  TTargetFolderList& operator=(const TTargetFolderList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  TTargetFolder& Items(int Index) { return *items_.at(static_cast<size_t>(Index)); }
  const TTargetFolder& Items(int Index) const { return *items_.at(static_cast<size_t>(Index)); }

  std::vector<std::string>& ExcludedMasks() { return excludedMasks_; }
  const std::vector<std::string>& ExcludedMasks() const { return excludedMasks_; }

  // Index of the entry for Folder, -1 when there is none. Folders are the
  // same only when their bytes are the same: Linux tells letter case apart.
  int IndexOfFolder(const std::string& Folder) const;

  // Normalises Path (full path, trailing "/") and returns the entry for it,
  // creating one in front of all others when there is none.
  TTargetFolder& AddFolder(const std::string& Path);

  // True when FileName in Folder matches an entry of ExcludedMasks; false
  // when there is none.
  bool IsExcluded(const std::string& Folder, const std::string& FileName) const;

  // True when an entry of ExcludedMasks names Folder as a whole: an entry
  // ending in "/" whose folder part is the tail of Folder (ending in "/").
  bool IsFolderExcluded(const std::string& Folder) const;

 private:
  std::vector<std::unique_ptr<TTargetFolder>> items_;
  std::vector<std::string> excludedMasks_;
};

class TTargetSearch {
 public:
  explicit TTargetSearch(const TSearchCriteria& Criteria);
  ~TTargetSearch();
  TTargetSearch(const TTargetSearch&) = delete;
  TTargetSearch& operator=(const TTargetSearch&) = delete;

  TTargetFolderList& TargetFolders() { return *targetFolders_; }
  const TTargetFolderList& TargetFolders() const { return *targetFolders_; }
  const TAttributeCriteria& Attribute() const { return *attribute_; }
  const TAttributeCriteriaEx& AttributeEx() const { return *attributeEx_; }
  const TDateTimeCriteria& TimeStamp() const { return *timeStamp_; }
  const TSizeCriteria& Size() const { return *size_; }
  const TContentCriteria& Content() const { return *content_; }

  // The acceptance test of one entry found in Folder (ending in "/"): size,
  // attributes, extended attributes, time stamps, exclusion, content, in
  // this order; the first that fails gives false.
  bool Matches(const std::string& Folder, const TSearchRec& FileInfo) const;
  // The tests of Matches that come before the content, alone.
  bool MatchesBeforeContent(const std::string& Folder, const TSearchRec& FileInfo) const;
  // True when Matches reads files (the content phrase is not empty).
  bool ReadsContent() const { return content_->PhraseLength() > 0; }

  // True when the walk passes over Folder (ending in "/") at Level (1 for
  // a target folder, one more for each folder below) and everything below
  // it, without entering it: a folder the exclusion list names as a whole
  // (TTargetFolderList::IsFolderExcluded), at any level, and, while the
  // extended attribute criteria want the hidden bit unset, a folder below
  // the target whose name begins with "." (a target is walked whatever its
  // name).
  bool SkipsFolder(const std::string& Folder, uint16_t Level) const;

  // True when Matches refuses every directory whatever else it holds (the
  // attribute criteria leave no room for the directory bit), so a walk need
  // not examine an entry it already knows to be a directory.
  bool RefusesDirectories() const;
  // The flag a running search sets when it is aborted: a content scan looks
  // at it between blocks and gives up (the entry then does not match). Not
  // owned; null (the default) means the scan always runs to its end.
  void SetAbortFlag(const std::atomic<bool>* Flag) { abortFlag_ = Flag; }
  // Called before every block a content scan of Matches reads (see
  // ScanFileForPhrase); empty: none.
  void SetScanPoll(TScanPoll Poll) { scanPoll_ = std::move(Poll); }
  // Counted up once for every file whose content Matches has searched; not
  // owned; null: not counted.
  void SetScanCounter(std::atomic<uint32_t>* Counter) { scanCounter_ = Counter; }
  // The content test's answer for the entry FileInfo of Folder (these very
  // objects) is already known, found on another thread: Matches takes it
  // instead of reading the file. Cleared with ForgetKnownContent, and by
  // the next call.
  void SetKnownContent(const std::string* Folder, const TSearchRec* FileInfo, bool Contains) {
    knownFolder_ = Folder;
    knownRec_ = FileInfo;
    knownContains_ = Contains;
  }
  void ForgetKnownContent() { knownRec_ = nullptr; }

 private:
  bool ContentMatches(const std::string& Folder, const TSearchRec& FileInfo) const;

  const std::atomic<bool>* abortFlag_ = nullptr;
  TScanPoll scanPoll_;
  std::atomic<uint32_t>* scanCounter_ = nullptr;
  const std::string* knownFolder_ = nullptr;
  const TSearchRec* knownRec_ = nullptr;
  bool knownContains_ = false;
  std::unique_ptr<TTargetFolderList> targetFolders_;
  std::unique_ptr<TAttributeCriteria> attribute_;
  std::unique_ptr<TAttributeCriteriaEx> attributeEx_;
  std::unique_ptr<TDateTimeCriteria> timeStamp_;
  std::unique_ptr<TSizeCriteria> size_;
  std::unique_ptr<TContentCriteria> content_;
};

// Reads and removes a leading "<" (false: this folder only) or ">" (true:
// with subfolders); without one returns Default and leaves Entry unchanged.
bool TakeSubfolderPrefix(std::string& Entry, bool Default);

// Appends "/" to Path unless it is empty or ends in "/" already: on this
// platform the folder separator is "/", never a backslash, whatever the
// name of this function of the component's interface says. The same as
// IncludeTrailingPathDelimiter (platform/Paths.h).
std::string AddBackslash(const std::string& Path);

// SplitEntries, which cuts the ";" lists of the criteria, lives in
// platform/EntryList.h, so the file list of the window splits its mask text
// by the same rules.

}  // namespace trawlix
