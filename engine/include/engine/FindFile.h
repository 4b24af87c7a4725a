// TFindFile: the finder component. A caller fills Criteria, sets handlers
// and calls Execute; the finder builds a search plan from a copy of the
// criteria, walks every target folder depth first and reports through
// events.
//
// Threads: the thread that creates the finder calls Execute, Abort and the
// setters, and receives the end of a threaded search through its message
// queue (platform::ProcessMessages or the program's bridge to its event
// loop). In threaded mode one worker thread walks and raises OnFolderChange
// and OnFileMatch; Abort may be called from any thread.
//
// Ownership: the finder owns its criteria and, while a search runs, the plan.
// Destroying a busy finder aborts the search first. A threaded search is then
// joined; a synchronous walk that is still running further up the same call
// chain (a handler dispatched messages and one of them destroyed the finder)
// keeps the walk's state alive until it has unwound, and raises no event any
// more.
//
// Depth has no limit: every folder is reached relative to its parent's
// descriptor, so no path handed to the system grows with the depth, and the
// folder texts of the events hold full paths of any length.
//
// Folders the walk cannot open or read (access denied, an I/O error, no
// descriptor to be had) are reported through OnFolderError and counted in
// UnreadableFolders(); their entries and subfolders are missing from the
// result. A subfolder that vanished, or was replaced by something that is no
// folder, between the listing of its parent and its opening is not reported:
// there is nothing left of it to read.
//
// Reading ahead: with more than one reader (ReaderThreads), reader threads
// list the folders below each target, examine their entries and search the
// content of their files ahead of the walk, in the order the walk will come
// to them; the walk itself, in the thread that runs it, raises every event
// exactly as a walk without readers would, in the same order and with the
// same answers, and takes a reader's listing of a folder only once it has
// raised that folder's event and found the folder unchanged since (else it
// reads the folder itself). At most a bounded number of folders and bytes
// are held ahead; Abort stops the readers at once, and what they read for
// folders the walk passes over, or after a stop, is dropped. A reader holds
// a folder and a file open at most; fewer readers are used when the
// process's descriptor limit leaves too little room for them. Without a
// content phrase the readers are held back while the walk finds what it
// reads in the page cache, and start once it has to wait for the disk
// (ReadersStart).
//
// Folders the criteria leave out are not entered at all: a folder an entry
// of Criteria().Files().Excluded() names as a whole (an entry ending in "/"),
// and, while Criteria().AttributeEx() wants the hidden bit unset, a folder
// below a target whose name begins with "." (TTargetSearch::SkipsFolder).
// Such a folder raises no OnFolderChange and no OnFolderError, and nothing
// below it is walked.
//
// The walk never leaves a target folder: each subfolder is opened relative
// to its parent's descriptor without following a symbolic link (a folder
// swapped for a link after the listing yields nothing), untriggered
// automount points are not entered, and the kernel's pseudo file systems
// (proc, sysfs, devtmpfs ...) are passed over unless the target lies on one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/Component.h"
#include "engine/SearchCriteria.h"
#include "engine/TargetSearch.h"
#include "platform/DirEnum.h"
#include "platform/MessageQueue.h"

namespace trawlix {

enum TFolderIgnore { fiNone, fiJustThis, fiJustSubfolders, fiThisAndSubfolders };

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

enum class TReadersStart { WhenSlow, AtOnce };

class TFindFile;

using TFileMatchEvent =
    std::function<void(TFindFile* Sender, const std::string& Folder, const TSearchRec& FileInfo)>;
using TFolderChangeEvent =
    std::function<void(TFindFile* Sender, const std::string& Folder, TFolderIgnore& IgnoreFolder)>;
using TNotifyEvent = std::function<void(TFindFile* Sender)>;
// Folder: as OnFolderChange gave it; ErrorCode: in the numbering of
// platform/Errors.h (5 access denied, 4 too many open files, 2 a target that
// does not exist, kErrnoCodeBase + errno for an I/O error and the like).
using TFolderErrorEvent =
    std::function<void(TFindFile* Sender, const std::string& Folder, int ErrorCode)>;

// The message the worker posts to the finder's message window at its end.
inline constexpr uint32_t kSearchFinishedMessage = platform::WM_USER + 1;  // 1025

// How the worker thread shows an error raised inside it (the message text).
// Set by the program; by default the text goes to standard error. Called in
// the worker thread.
using TShowErrorProc = std::function<void(const std::string& Message)>;
void SetWorkerErrorDisplay(TShowErrorProc proc);

class TSearchThread;
struct TFinderCore;

class TFindFile : public TComponent {
 public:
  explicit TFindFile(TComponent* Owner = nullptr);
  ~TFindFile() override;

  TSearchCriteria& Criteria();
  const TSearchCriteria& Criteria() const;
  void SetCriteria(const TSearchCriteria& Value);
  bool Threaded() const { return threaded_; }
  void SetThreaded(bool v) { threaded_ = v; }
  TThreadPriority ThreadPriority() const { return threadPriority_; }
  void SetThreadPriority(TThreadPriority v) { threadPriority_ = v; }
  // How many threads read folders and files for a search: 1, the thread
  // that walks reads everything itself; more, that many reader threads
  // read ahead of it (see above). Taken at the next Execute; 1 to
  // kMaxReaderThreads.
  unsigned ReaderThreads() const { return readerThreads_; }
  void SetReaderThreads(unsigned n);
  static constexpr unsigned kDefaultReaderThreads = 4;
  static constexpr unsigned kMaxReaderThreads = 64;
  // When the readers start. WhenSlow (the default): a search without a
  // content phrase is walked by one thread while the page cache holds what
  // it reads, where readers cost more than they save; they start once the
  // walk has to wait for the disk (or one folder takes long to list). A
  // content search starts them at once. AtOnce: always at once.
  TReadersStart ReadersStart() const { return readersStart_; }
  void SetReadersStart(TReadersStart v) { readersStart_ = v; }

  TFileMatchEvent OnFileMatch;
  TFolderChangeEvent OnFolderChange;
  TNotifyEvent OnSearchBegin;
  TNotifyEvent OnSearchFinish;
  TNotifyEvent OnSearchAbort;
  // A folder the walk entered could not be opened or read. Raised right
  // after that folder's OnFolderChange, in the thread that walks and under
  // the same lock, once per folder; not raised when the handler of
  // OnFolderChange asked for neither its files nor its subfolders, nor once
  // the search is aborted.
  TFolderErrorEvent OnFolderError;
  // Raised in the thread that walks, under the same lock as OnFolderChange,
  // while the walk is busy and raises no OnFolderChange: at least every 50
  // ms or so during a long file pass, while it waits for its readers and
  // inside the content search of a big file. A handler may let pending
  // input through and call Abort. Only a handler set when the search begins
  // is raised.
  TNotifyEvent OnProgress;

  // Starts a search; does nothing while one runs. Synchronous: returns when
  // the search is over. Threaded: returns once the worker has started.
  void Execute();
  // Asks a running search to stop; does nothing when idle or stopping.
  void Abort();

  bool Busy() const;
  bool Aborted() const;
  uint16_t Level() const;
  // The folders of the current or last search that raised OnFolderError
  // (counted also without a handler); 0 again when a search begins.
  uint32_t UnreadableFolders() const;
  // The files whose content the current or last search has searched for
  // its phrase so far (any thread; 0 again when a search begins).
  uint32_t ContentFilesRead() const;
  // The folders of the current or last search whose listing the walk took
  // from its readers (for measurements and tests).
  uint32_t ListingsReadAhead() const;
  platform::HWND NotifyWindow() const { return notifyWindow_; }

 protected:
  virtual void NotifySearchBegin();
  virtual void NotifySearchFinish();
  virtual void NotifySearchAbort();
  virtual TFolderIgnore NotifyFolderChange(const std::string& Folder);
  virtual void NotifyFileMatch(const std::string& Folder, const TSearchRec& FileInfo);
  virtual void NotifyFolderError(const std::string& Folder, int ErrorCode);
  virtual void NotifyProgress();
  virtual bool AcceptsEntry(const std::string& Folder, const TSearchRec& FileInfo);
  // Asked in the thread that walks, after each folder it listed itself
  // while its readers are held back (ReadersStart WhenSlow): whether they
  // start now. slow: the walk found the disk slow. Returns slow.
  virtual bool StartsReaders(bool slow);

 private:
  friend class TSearchThread;
  friend struct TWalker;

  void BeginSearch();
  void EndSearch();
  void SearchTargets();
  void NotifyWindowProc(platform::TMessage& Message);

  std::shared_ptr<TFinderCore> core_;
  std::unique_ptr<TSearchCriteria> criteria_;
  bool threaded_ = false;
  TThreadPriority threadPriority_ = tpNormal;
  unsigned readerThreads_ = kDefaultReaderThreads;
  TReadersStart readersStart_ = TReadersStart::WhenSlow;
  platform::HWND notifyWindow_ = 0;
};

}  // namespace trawlix
