// The preview of a found file: its text handed to the text view 1,000 lines
// at a time, the count table of words or pattern values, stepping from one
// occurrence to the next, the view's popup menu and the find window.
#pragma once

#include <QObject>
#include <QPointF>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/preview_matches.h"
#include "extract/text_getter.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QTableWidget;
class QToolButton;
class QWidget;

namespace kestrane {

class TFinddialog;
class TRichMemo;
struct FileFacts;

// The run values the preview follows.
struct TPreviewQuery {
  std::u16string SearchText;
  bool UseRegex = false;
  bool CaseSensitive = false;
};

class TPreviewController : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPageLines = 1000;

  // Wraps the preview view into a pane with the count table below it; the
  // pane takes the view's place in its splitter. The labels and the busy
  // indicator may be null.
  TPreviewController(TRichMemo* preview, QLabel* namelab, QLabel* sizelab, QProgressBar* finding,
                     QWidget* parent);
  ~TPreviewController() override;

  TRichMemo* PreviewRich;
  QWidget* PreviewPane = nullptr;
  QTableWidget* countGrid = nullptr;
  QAction *nextAct1 = nullptr, *nextAct2 = nullptr, *prevAct1 = nullptr, *prevAct2 = nullptr;
  QToolButton *next1btn = nullptr, *next2btn = nullptr, *prev1btn = nullptr, *prev2btn = nullptr;
  QLabel* Label18 = nullptr;
  QWidget* Layout7 = nullptr;
  QFrame* hintPanel = nullptr;
  QLabel* Label15 = nullptr;
  QMenu* Rich_Menu = nullptr;
  QAction *CopytoAct = nullptr, *FindAct = nullptr, *SelectAllAct = nullptr, *AutoWordWrapAct = nullptr,
          *LineHighlightAct = nullptr;
  std::array<QAction*, 8> ColorActs{};
  TFinddialog* FindDialog = nullptr;  // created on first use

  // Shows the file's text unless it is the file shown already or is gone.
  // A small plain-text file is read at once; any other is read on a worker
  // while the window goes on, and its text comes back as a queued event.
  // A file a search run reads nothing from (no bytes, or no regular file)
  // is opened on no thread and shows no text.
  // The newest selection always wins: another file asked for meanwhile, a
  // clear or a close cancels the load, and an outrun result is dropped.
  void sg1SelectCell(const std::u16string& path, const QString& sizeText, const TPreviewQuery& query);
  // A new run empties the view and the count table.
  void ClearPreview();
  // Stops a load or a count under way: what it built is dropped, unseen.
  // A new selection, a clear and a cancel drop the steps waiting for them.
  void CancelLoad();
  // The program's exit: cancels and returns at once, so the window goes;
  // the process gives the workers the grace period after it
  // (TPreviewWorkers::WaitForExit). Nothing loads after it.
  void Shutdown(int graceMs = 3000);
  // Reads a file's text (on a worker for all but small plain text); tests replace it.
  std::function<TextStatus(const std::u16string&, std::u16string&, std::u16string&, const CancelToken&)>
      GetText;
  // Plain-text files under this size are read at once (unless leased),
  // every other file on the worker (a package or a workbook can unfold into
  // many times its bytes); texts from this many units on are counted on the
  // worker. Tests set them lower.
  int64_t ReadOnWorkerFromBytes = int64_t{4} << 20;
  size_t CountOnWorkerFromChars = size_t{8} << 20;

  void nextAct1Execute();
  void nextAct2Execute();
  void prevAct1Execute();
  void prevAct2Execute();
  void countGridCellDblClick(int column, int row);
  void PreviewRichViewportPositionChange(QPointF oldPosition, QPointF newPosition);
  void SelectColorActExecute(int tag);
  void AutoWordWrapActExecute();
  void LineHighlightActExecute();
  void CopytoActExecute();
  void SelectAllActExecute();
  void FindActExecute();
  void ShowFindDialog(const QString& text);
  void ShowLoadingHint(bool show);
  void UpdateMatchCounter(int index);

  // Hands the view further lines until it holds the offset (or every line).
  void LoadThrough(int64_t offset);

  // Splits the rest of the text and counts the matches, unless done: the
  // first screen is shown before this, which runs once events are handled
  // or when a step needs it. A large text is counted on a worker that a
  // close, a clear or another row cancels.
  void CountMatches();

  const std::u16string& PreviewFile() const { return FPreviewFile; }
  bool IsLoading() const { return loading_; }
  // The shown text is split whole or counted on the worker.
  bool IsCounting() const { return counting_ || wholePending_; }
  // Steps and find-window requests waiting for a load or a count to end.
  size_t PendingSteps() const { return pendingSteps_.size(); }
  // Worker tasks not ended yet, cancelled ones included.
  int WorkersRunning() const;
  const TPreviewText& PreviewText() {
    CountMatches();
    return *FPreviewLines;
  }
  int LoadedLineCount() const { return FLoadedLineCount; }
  int CurrentMatch() const { return navigator_.CurrentMatch(); }
  const TMatchNavigator& Navigator() {
    CountMatches();
    return navigator_;
  }
  // The work done so far on the shown text: lines split and characters
  // searched for the count.
  int SplitLineCount() const { return FPreviewLines->LineCount(); }
  int64_t SearchedChars() const { return searchedChars_; }

 private:
  void BuildPane(QWidget* parent);
  void BuildMenu();
  void FillCountGrid();
  void EmptyCountGrid();
  void AppendLines(int count);
  // Splits the text read until lineCount lines are split or none is left.
  void SplitThrough(int lineCount);
  // Forgets the text not split yet and a count not made yet.
  void DropPendingCount();
  void ScheduleCount();
  // Room in the view for the lines up to lineCount, so a long load copies once.
  void ReserveThrough(int lineCount);
  void Reveal(int index);
  int CaretOffset() const;
  // Takes the text, giving the old one's memory back (off this thread when large).
  void SetPreviewText(std::shared_ptr<TPreviewText> text);
  // True for a file read at once: plain text under the size limit, unless
  // another program's lease would hold its open.
  bool ReadsHere(const std::u16string& path, const FileFacts& facts) const;
  // A read text arrives: whole (split on the worker) or as read.
  // wholeFollows: only the first screen's lines came; the worker goes on
  // splitting the rest.
  void ShowLoaded(uint64_t ticket, std::shared_ptr<TPreviewText> whole,
                  std::shared_ptr<const std::u16string> raw, bool noText, bool wholeFollows = false);
  void WholeArrived(uint64_t ticket, std::shared_ptr<TPreviewText> whole);
  void CountArrived(uint64_t ticket, std::shared_ptr<TPreviewText> built, TPreviewMatches& matches);
  void ApplyCount(TPreviewMatches matches);
  // A step runs now when the text is shown and counted; otherwise it waits
  // for them (and a count starts) and is carried out then. False when it waits.
  bool StepReady(std::function<void()> step);
  void RunPendingSteps();
  // Cancels the load or count under way, so its task, running or not, gives
  // its thread up.
  void CancelWorkers();
  // Runs work on the preview's workers under the current load's token:
  // cancelled before it starts, it never runs.
  void StartTask(std::function<void()> work);

  // What the workers share with the window: the controller while it lives,
  // and how many tasks have not ended.
  struct TWorkerLink;
  std::shared_ptr<TWorkerLink> link_;

  QLabel* namelab_;
  QLabel* sizelab_;
  QProgressBar* Finding_;
  // The shown text. A count on the worker reads it too, once it is whole:
  // it changes only while it is split on this thread (raw_ set), and then
  // no worker holds it.
  std::shared_ptr<TPreviewText> FPreviewLines;
  // The text as read, while part of it is not split yet.
  std::shared_ptr<const std::u16string> raw_;
  size_t unsplitFrom_ = 0;
  bool countPending_ = false;
  int64_t searchedChars_ = 0;
  uint64_t loadSerial_ = 0;
  int FLoadedLineCount = 0;
  std::u16string FPreviewFile;
  TPreviewQuery query_;
  TMatchNavigator navigator_;
  bool loading_ = false;
  bool counting_ = false;
  // The first screen is shown and the worker still splits the whole text:
  // steps and find requests wait for it, then the count starts.
  bool wholePending_ = false;
  bool paging_ = false;
  // The loading hint showed the busy indicator, which a run shows as well.
  bool findingShown_ = false;
  bool shutDown_ = false;
  // The load or count under way: a cancel for its worker, and a ticket that
  // a newer load, a clear or a cancel moves on, so an outrun result is dropped.
  CancelToken loadCancel_;
  uint64_t loadTicket_ = 0;
  struct TPendingStep {
    bool NeedsCount;
    std::function<void()> Run;
  };
  std::vector<TPendingStep> pendingSteps_;
};

}  // namespace kestrane
