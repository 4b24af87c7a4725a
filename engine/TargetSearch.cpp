/*
 * Turns search criteria into a plan of target folders with compiled name masks, plus owned
 * attribute, extended attribute, time, size and content criteria, and answers per-entry questions
 * while a walk runs. The constructor gathers folders from the included entries, the Location
 * entries and the exact folders, merging duplicates through AddFolder, and only then compiles each
 * folder's masks. SkipsFolder decides before a folder is entered. Matches runs the cheap tests
 * first and reads file content only when a phrase is set and everything else has passed.
 */
#include "engine/TargetSearch.h"

#include <algorithm>

#include "engine/ExclusionMask.h"
#include "platform/CaseFold.h"
#include "platform/Paths.h"

namespace trawlix {

// Helpers

bool TakeSubfolderPrefix(std::string& Entry, bool Default) {
  if (Entry.empty() || (Entry[0] != '<' && Entry[0] != '>')) return Default;
  const bool withSubfolders = Entry[0] == '>';
  Entry.erase(0, 1);
  return withSubfolders;
}

std::string AddBackslash(const std::string& Path) { return IncludeTrailingPathDelimiter(Path); }

// TTargetFolderList

TTargetFolderList::TTargetFolderList() = default;

TTargetFolderList::~TTargetFolderList() {
  excludedMasks_.clear();
  while (!items_.empty()) items_.pop_back();
}

// A byte-for-byte linear search, so callers must normalise the folder first; gives -1 when it is
// absent.
int TTargetFolderList::IndexOfFolder(const std::string& Folder) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->Folder == Folder) return static_cast<int>(i);
  return -1;
}

TTargetFolder& TTargetFolderList::AddFolder(const std::string& Path) {
  // Expanding the path and adding the trailing delimiter makes "/data" and "/data/" one entry. An
  // existing folder is returned with its masks, so callers append to them; new folders go to the
  // front, so the list ends up in reverse order of first addition.
  const std::string folder = AddBackslash(ExpandFileName(Path));
  const int index = IndexOfFolder(folder);
  if (index >= 0) return *items_[static_cast<size_t>(index)];
  auto target = std::make_unique<TTargetFolder>();
  target->Folder = folder;
  items_.insert(items_.begin(), std::move(target));
  return *items_.front();
}

// An empty list answers at once without calling the matcher.
bool TTargetFolderList::IsExcluded(const std::string& Folder, const std::string& FileName) const {
  if (excludedMasks_.empty()) return false;
  return IsExcludedBy(excludedMasks_, Folder, FileName);
}

bool TTargetFolderList::IsFolderExcluded(const std::string& Folder) const {
  // Only entries ending in '/' name whole folders; they are matched with an empty file name, so
  // only their folder part decides.
  for (const std::string& entry : excludedMasks_)
    if (!entry.empty() && entry.back() == '/' && ExclusionMatch(Folder, std::string_view(), entry))
      return true;
  return false;
}

// TTargetSearch

TTargetSearch::TTargetSearch(const TSearchCriteria& Criteria)
    : targetFolders_(std::make_unique<TTargetFolderList>()),
      attribute_(std::make_unique<TAttributeCriteria>()),
      attributeEx_(std::make_unique<TAttributeCriteriaEx>()),
      timeStamp_(std::make_unique<TDateTimeCriteria>()),
      size_(std::make_unique<TSizeCriteria>()),
      content_(std::make_unique<TContentCriteria>()) {
  const TFileCriteria& files = Criteria.Files();
  TTargetFolderList& list = *targetFolders_;

  list.ExcludedMasks() = files.Excluded();

  for (const std::string& included : files.Included()) {
    std::string entry = included;
    const bool subfolders = TakeSubfolderPrefix(entry, files.Subfolders());
    const size_t slash = entry.rfind('/');
    const std::string folderPart =
        slash == std::string::npos ? std::string() : entry.substr(0, slash + 1);
    const std::string namePart = slash == std::string::npos ? entry : entry.substr(slash + 1);
    TTargetFolder& target = list.AddFolder(folderPart);
    // An entry such as "/data/" has an empty name part, which takes every file through "*.*".
    target.FileMasks.push_back(namePart.empty() ? "*.*" : namePart);
    target.ExactMasks.push_back(false);
    // When several entries share a folder, the last one's subfolder flag and levels win.
    target.Subfolders = subfolders;
    target.MinLevel = files.MinLevel();
    target.MaxLevel = files.MaxLevel();
  }

  // Exact names join the masks of the Location and ExactFolders folders.
  std::vector<std::string> masks = SplitEntries(files.FileName());
  // ExactMasks must stay aligned index for index with FileMasks, because the compile loop below
  // reads both by the same index.
  std::vector<bool> exact(masks.size(), false);
  for (const std::string& name : files.ExactNames()) {
    if (name.empty()) continue;
    masks.push_back(name);
    exact.push_back(true);
  }
  // With neither a mask nor an exact name, every file is taken through "*.*".
  if (masks.empty()) {
    masks.push_back("*.*");
    exact.push_back(false);
  }
  auto addTarget = [&](const std::string& folder, bool subfolders) {
    TTargetFolder& target = list.AddFolder(folder);
    target.FileMasks.insert(target.FileMasks.end(), masks.begin(), masks.end());
    target.ExactMasks.insert(target.ExactMasks.end(), exact.begin(), exact.end());
    target.Subfolders = subfolders;
    target.MinLevel = files.MinLevel();
    target.MaxLevel = files.MaxLevel();
  };

  // Folders are told apart byte for byte: "/data/A" and "/data/a" are two
  // folders on Linux and both are searched.
  for (std::string entry : SplitEntries(files.Location(), /*IgnoreCase=*/false)) {
    const bool subfolders = TakeSubfolderPrefix(entry, files.Subfolders());
    addTarget(entry, subfolders);
  }
  for (const std::string& folder : files.ExactFolders()) addTarget(folder, files.Subfolders());

  // Compiled only after all folders are gathered, since one folder may get masks from several
  // sources. Exact names become literal masks, so wildcard characters in them are not interpreted.
  for (int i = 0; i < list.Count(); ++i) {
    TTargetFolder& t = list.Items(i);
    t.CompiledMasks.clear();
    for (size_t m = 0; m < t.FileMasks.size(); ++m)
      t.CompiledMasks.push_back(t.ExactMasks[m] ? TNameMask::Literal(t.FileMasks[m])
                                                : TNameMask(t.FileMasks[m]));
  }

  attribute_->Assign(&Criteria.Attribute());
  attributeEx_->Assign(&Criteria.AttributeEx());
  timeStamp_->Assign(&Criteria.TimeStamp());
  size_->Assign(&Criteria.Size());
  content_->Assign(&Criteria.Content());

  // Folders never pass a content search.
  if (content_->PhraseLength() > 0) {
    // Removing the directory attribute makes the attribute test turn folders away before the
    // content test would try to read them.
    TFileAttributes attrs = attribute_->Attributes();
    attrs.Exclude(ffDirectory);
    attribute_->SetAttributes(attrs);
  }
}

TTargetSearch::~TTargetSearch() {
  targetFolders_.reset();
  attribute_.reset();
  attributeEx_.reset();
  timeStamp_.reset();
  size_.reset();
  content_.reset();
}

bool TTargetSearch::RefusesDirectories() const {
  // A directory always carries the directory bit: it fails the attribute
  // test when that bit is not allowed (with ExactMatch too, since the bits
  // then differ), and the extended test when the bit must be unset.
  return !(attribute_->AllowedAttr() & faDirectory) || (attributeEx_->UnsetMask() & faDirectory);
}

bool TTargetSearch::SkipsFolder(const std::string& Folder, uint16_t Level) const {
  // Level > 1 keeps a target itself from being skipped. rfind starts at size-2 to pass the
  // trailing '/': in "/a/.cache/" it finds the slash at 2, and byte 3 is '.'.
  if (Level > 1 && attributeEx_->Hidden() == fsUnset && Folder.size() >= 2) {
    // The hidden bit: the folder's name begins with ".".
    const size_t slash = Folder.rfind('/', Folder.size() - 2);
    if (slash != std::string::npos && Folder[slash + 1] == '.') return true;
  }
  return targetFolders_->IsFolderExcluded(Folder);
}

bool TTargetSearch::MatchesBeforeContent(const std::string& Folder,
                                         const TSearchRec& FileInfo) const {
  const TFindData& fd = FileInfo.FindData;
  // Joins the two 32-bit halves: high 1 and low 5 give 4294967301.
  const int64_t size =
      static_cast<int64_t>((static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
  if (!size_->Matches(size)) return false;
  if (!attribute_->Matches(FileInfo.Attr)) return false;
  if (!attributeEx_->Matches(fd.dwFileAttributes)) return false;
  if (!timeStamp_->Matches(fd.ftCreationTime, fd.ftLastWriteTime, fd.ftLastAccessTime))
    return false;
  if (targetFolders_->IsExcluded(Folder, FileInfo.Name)) return false;
  return true;
}

bool TTargetSearch::ContentMatches(const std::string& Folder, const TSearchRec& FileInfo) const {
  // The stored answer is reused only when the very same record and folder objects are passed
  // again.
  if (knownRec_ == &FileInfo && knownFolder_ == &Folder) return knownContains_;
  const bool found =
      content_->Matches(Folder + FileInfo.Name, abortFlag_, scanPoll_ ? &scanPoll_ : nullptr);
  // Counted whether or not the phrase was found.
  if (scanCounter_) scanCounter_->fetch_add(1, std::memory_order_relaxed);
  return found;
}

bool TTargetSearch::Matches(const std::string& Folder, const TSearchRec& FileInfo) const {
  if (!MatchesBeforeContent(Folder, FileInfo)) return false;
  if (content_->PhraseLength() > 0 && !ContentMatches(Folder, FileInfo)) return false;
  return true;
}

}  // namespace trawlix
