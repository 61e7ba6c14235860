/*
 * Runs the modal options dialog, where directory, language and features are chosen, while a second
 * thread looks at what is installed and works out sizes. A handler that changes a choice goes
 * through invalidate, which disables the buttons, raises counters in m_requests and wakes the
 * thread. Results come back through WindowSite, which keeps them under a lock and posts a message,
 * so that the dialog's own thread shows them. The buttons return once both counters are zero.
 * Closing first asks the thread to stop, and the options object has to live until that thread has
 * ended.
 */
#include "options.h"

#include <objbase.h>
#include <shlobj.h>

#include "catalogue.h"
#include "files.h"
#include "message_box.h"
#include "options_dialog.h"
#include "path_rules.h"
#include "resource.h"
#include "wallclock.h"

namespace {

// Closing waits at most 20 seconds for the scan thread; after that the dialog closes anyway and
// m_bScanPending tells the caller.
constexpr DWORD kStopWaitMs = 20000;
constexpr DWORD kStopPollMs = 100;
// With the terminating null this makes 260, the value of MAX_PATH, which onBrowse uses for its
// buffer.
constexpr int kDirectoryChars = 259;
constexpr int kColumnFeatures = 0;
constexpr int kColumnSize = 1;
constexpr int kColumnStatus = 2;
constexpr int kStateIconSize = 20;
constexpr int kFlagCellWidth = 50;
constexpr int kFlagCellHeight = 40;
constexpr int kFlagIconWidth = 50;
constexpr int kFlagIconHeight = 34;

// The flags' numbers in the order of their pictures in the flag strip.
const unsigned kFlagNumbers[kOfferedCount] = {IDI_FLAG_FRANCE, IDI_FLAG_ENGLISH, IDI_FLAG_SPAIN,    IDI_FLAG_GERMANY,
                                              IDI_FLAG_SWEDEN, IDI_FLAG_ITALY,   IDI_FLAG_CHINA,    IDI_FLAG_JAPAN,
                                              IDI_FLAG_CZECH,  IDI_FLAG_NORWAY,  IDI_FLAG_PORTUGAL, IDI_FLAG_TURKEY,
                                              IDI_FLAG_RUSSIA, IDI_FLAG_TAIWAN,  IDI_FLAG_KOREA};

// Posted by the scan thread when it has left results for the dialog's thread.
constexpr UINT kPostScanResults = WM_APP + 1;

}  // namespace

// The scan thread's view of the dialog. It touches no window: it reads the
// rows' images from the dialog's copy (options::m_aRowImage), leaves texts and
// the enabling of the buttons with the dialog and posts it kPostScanResults,
// upon which the dialog's thread shows them. Files are read directly.
class options::WindowSite : public ScanSite {
 public:
  // The arrays are sized from m_nRowImages, so fillFeatureList has to run before a WindowSite is
  // made. Ten features give 20 texts and 10 flags, the flags all false at first.
  WindowSite(options& dialog, HANDLE wake)
      : m_dialog(dialog),
        m_hWake(wake),
        m_aTexts(2 * dialog.m_nRowImages),
        m_aPending(new bool[dialog.m_nRowImages]()) {}
  // Called on the dialog's thread while the scan thread may be running, hence the atomic flag.
  // Once postOnce sees it set, it posts no more.
  void windowGone() { m_bGone.store(true); }

  bool windowExists() override { return !m_bGone.load(); }
  bool rowImage(unsigned feature, RowImage& image) override {
    // The rows are fixed before the thread starts; only their images change.
    if (feature >= m_dialog.m_nRowImages || m_dialog.m_aFeatureRow[feature] == kNoRow) return false;
    // Two lookups, the feature's row number and then the image kept for that row, because features
    // without a row make the two numberings differ.
    image = static_cast<RowImage>(m_dialog.m_aRowImage[m_dialog.m_aFeatureRow[feature]].load());
    return true;
  }
  void showFeature(unsigned feature, const std::string& size, const std::string& status) override {
    if (feature >= m_dialog.m_nRowImages) return;
    LockHold hold(m_lock);
    // A feature reported twice before the dialog gets to it has its texts overwritten, so the
    // newest pair is shown.
    m_aTexts[2 * feature] = size;
    m_aTexts[2 * feature + 1] = status;
    m_aPending[feature] = true;
    postOnce();
  }
  void showDiskSpace(const std::string& text) override {
    LockHold hold(m_lock);
    m_strDiskSpace = text;
    m_bDiskSpace = true;
    postOnce();
  }
  void enableButtons() override {
    LockHold hold(m_lock);
    m_bEnable = true;
    postOnce();
  }
  bool listFolder(const std::string& folder, std::vector<FolderEntry>& entries) override {
    return ::listFolder(folder, entries);
  }
  // The event resets itself and stays signalled until a wait takes it, so a SetEvent that comes
  // before this call still ends it.
  void waitForRequest() override { WaitForSingleObject(m_hWake, INFINITE); }

  // On the dialog's thread: the latest of everything left since the last
  // post. The scan thread waits for the lock meanwhile, never the other way.
  void showResults() {
    LockHold hold(m_lock);
    // Cleared while the lock is held, so a result left after this call posts a message of its own;
    // otherwise it would sit unseen.
    m_bPosted = false;
    for (std::size_t n = 0; n < m_dialog.m_nRowImages; ++n) {
      if (!m_aPending[n]) continue;
      m_aPending[n] = false;
      m_dialog.showFeature(static_cast<unsigned>(n), m_aTexts[2 * n], m_aTexts[2 * n + 1]);
    }
    if (m_bDiskSpace) m_dialog.setItemText(IDC_DISK_SPACE, m_strDiskSpace);
    if (m_bEnable) m_dialog.enableButtonsWhenServed();
    m_bDiskSpace = m_bEnable = false;
  }

 private:
  // Under m_lock. A post already on its way brings the newer results too.
  void postOnce() {
    if (m_bPosted || m_bGone.load()) return;
    // A failed post leaves the flag false, and the next result tries again.
    m_bPosted = PostMessageA(m_dialog.handle(), kPostScanResults, 0, 0) != FALSE;
  }

  options& m_dialog;
  HANDLE m_hWake;
  std::atomic<bool> m_bGone{false};
  Lock m_lock;
  // Per feature, size and status text of its row, shown yet or not.
  std::vector<std::string> m_aTexts;
  // Per feature, whether m_aTexts holds texts that showResults has not passed on yet.
  std::unique_ptr<bool[]> m_aPending;
  std::string m_strDiskSpace;
  bool m_bDiskSpace = false;
  bool m_bEnable = false;
  bool m_bPosted = false;
};

options::options() : Dialog(IDD_OPTIONS) {
  bindText(IDC_DIRECTORY, &m_strDir);
  m_paint.create();
  m_hWake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

options::~options() {
  // The scan thread sleeps on this handle, so it must have ended before the object is destroyed.
  if (m_hWake) CloseHandle(m_hWake);
}

// The order matters: the controls are looked up first, the image lists exist before the language
// box and the rows refer to their indexes, and rows, language and system profile are settled
// before the thread that reads them starts.
bool options::onInitDialog() {
  Dialog::onInitDialog();
  m_hCombo = item(IDC_LANGUAGE);
  m_hList = item(IDC_FEATURES);
  if (m_pSetup->m_bUninstall) enterUninstallMode();
  createColumns();
  createStateImages();
  createFlagImages();
  m_system = detectSystemProfile();
  fillLanguageBox();
  fillFeatureList();
  m_pSite.reset(new WindowSite(*this, m_hWake));
  // The context refers to the counters and the language but holds its own copy of the system
  // profile. scanThread uses m_pContext at once, so it has to be set before the start.
  m_pContext.reset(new ScanContext{*m_pSetup, *m_pSite, m_requests, m_nLanguage, m_system, utcToWallClock});
  // Without an event or a thread nothing would set m_bDone later; setting it here keeps
  // stopScanThread from waiting out its 20 seconds.
  if (!m_hWake || !m_scanThread.start(scanThread, this)) m_bDone.store(true);
  enableButtons(false);
  // Done before the first requests are raised, so the first size pass already counts the
  // preselected rows.
  preselectInstalledFeatures();
  m_requests.raiseSize();
  m_requests.raiseScan();
  SetEvent(m_hWake);
  SetFocus(m_hList);
  // Until here onChangeDirectory ignores changes, so filling the directory field during set-up
  // starts no scan.
  m_bInitialised = true;
  onSelChangeLanguage();
  // False because the focus has been set here; under the WM_INITDIALOG convention true would let
  // the system set the default focus.
  return false;
}

// A removal leaves nothing to choose, so the fields are disabled and the Uninstall button takes
// the place of IDOK. The directory becomes the source directory, the same one runOptionsDialog
// puts into m_strDir.
void options::enterUninstallMode() {
  ShowWindow(item(IDOK), SW_HIDE);
  ShowWindow(item(IDC_UNINSTALL), SW_SHOW);
  EnableWindow(m_hCombo, FALSE);
  EnableWindow(item(IDC_BROWSE), FALSE);
  EnableWindow(m_hList, FALSE);
  EnableWindow(item(IDC_DIRECTORY), FALSE);
  m_pSetup->setInstallDir(m_pSetup->m_strSourceDir);
}

// The widths are shares of the client area: 600 pixels give 300, 120 and 200.
void options::createColumns() {
  RECT client = {};
  GetClientRect(m_hList, &client);
  const int width = client.right - client.left;
  listInsertColumn(m_hList, kColumnFeatures, loadMessage(kMsgColumnFeatures), width / 2);
  listInsertColumn(m_hList, kColumnSize, loadMessage(kMsgColumnSize), width / 5);
  listInsertColumn(m_hList, kColumnStatus, loadMessage(kMsgColumnCurrent), width / 3);
}

// A row's image index is also its state: onClickFeatureList and closeWithChoice read the choice
// back by comparing it with the indexes kept here.
void options::createStateImages() {
  m_imgState.create(kStateIconSize, kStateIconSize, ILC_COLOR32 | ILC_MASK, 3);
  m_nImgSelected = m_imgState.addIcon(IDI_STATE_SELECTED);
  m_nImgNotSelected = m_imgState.addIcon(IDI_STATE_NOT_SELECTED);
  m_nImgRequired = m_imgState.addIcon(IDI_STATE_REQUIRED);
  // The image list belongs to the dialog, which outlives the list.
  SetWindowLongPtrA(m_hList, GWL_STYLE, GetWindowLongPtrA(m_hList, GWL_STYLE) | LVS_SHAREIMAGELISTS);
  SendMessageA(m_hList, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_imgState.handle()));
}

void options::createFlagImages() {
  m_imgFlags.create(kFlagCellWidth, kFlagCellHeight, ILC_COLOR32 | ILC_MASK, static_cast<int>(kOfferedCount));
  const int first =
      m_imgFlags.addStripCentred(IDB_FLAGS, kFlagIconWidth, kFlagIconHeight, static_cast<int>(kOfferedCount));
  // The strip has its own order, so a language looks up its flag's number in kFlagNumbers and
  // takes the position found: IDI_FLAG_SPAIN is at position 2 and gives image first + 2. Without a
  // loaded strip every entry keeps kNoImage.
  for (std::size_t entry = 0; entry < kOfferedCount; ++entry) {
    m_aLanguageCode[entry] = kOfferedLanguages[entry].code;
    m_aFlagImage[entry] = kNoImage;
    for (std::size_t i = 0; i < kOfferedCount && first != kNoImage; ++i)
      if (kFlagNumbers[i] == kOfferedLanguages[entry].flagIcon) m_aFlagImage[entry] = first + static_cast<int>(i);
  }
  SendMessageA(m_hCombo, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_imgFlags.handle()));
}

void options::fillLanguageBox() {
  std::vector<std::size_t> box = offeredEntries(m_pSetup->m_nFlags);
  // A box without any flag would leave no language to install in: English stands in.
  if (box.empty()) box.push_back(0);
  // The item data is the index into kOfferedLanguages, not the position in the box. In a box of
  // entries 0 and 3, position 1 carries 3, from which onSelChangeLanguage finds the code.
  for (std::size_t entry : box) comboExAppendImage(m_hCombo, m_aFlagImage[entry], static_cast<LPARAM>(entry));
  // An earlier installation's language is kept, as the uninstall request's is.
  const PreviousInstallation& previous = m_pSetup->m_previous;
  const bool saved = m_pSetup->m_bUninstall != 0 || previous.found;
  const uint32_t savedCode = m_pSetup->m_bUninstall ? m_pSetup->m_nUninstallLanguage : previous.language;
  const std::size_t chosen = chooseDefaultLanguage(box, GetUserDefaultLCID(), saved, savedCode);
  SendMessageA(m_hCombo, CB_SETCURSEL, chosen, 0);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the language is stored here directly.
  m_nLanguage.store(m_aLanguageCode[box[chosen]]);
}

void options::fillFeatureList() {
  const std::string checking = loadMessage(kMsgChecking);
  const uint32_t language = m_nLanguage.load();
  // Maps feature numbers to row numbers. If the second of three features is not shown, the map
  // ends as 0, kNoRow, 1. There are never more rows than features, so m_aRowImage has room for
  // them.
  m_aFeatureRow.assign(m_pSetup->m_aFeatureLines.size(), kNoRow);
  m_nRowImages = m_aFeatureRow.size();
  m_aRowImage.reset(new std::atomic<int>[m_nRowImages]());
  for (std::size_t n = 0; n < m_pSetup->m_aFeatureLines.size(); ++n) {
    FeatureRow row = featureRow(m_pSetup->m_aFeatureLines[n], language, m_pSetup->m_bUninstall != 0);
    if (!row.shown) continue;
    // Over an earlier installation the rows start from the features it has.
    const std::vector<int>& kept = m_pSetup->m_previous.selected;
    // A feature the earlier installation has no entry for keeps its default image, and a required
    // row stays required.
    if (!m_pSetup->m_bUninstall && row.image != RowImage::kRequired && n < kept.size())
      row.image = kept[n] ? RowImage::kSelected : RowImage::kNotSelected;
    const int image = row.image == RowImage::kRequired   ? m_nImgRequired
                      : row.image == RowImage::kSelected ? m_nImgSelected
                                                         : m_nImgNotSelected;
    const int count = static_cast<int>(SendMessageA(m_hList, LVM_GETITEMCOUNT, 0, 0));
    const int inserted = listInsertRow(m_hList, count, row.text, image);
    if (inserted < 0) continue;
    m_aFeatureRow[n] = inserted;
    m_aRowImage[inserted].store(static_cast<int>(row.image));
    listSetText(m_hList, inserted, kColumnStatus, checking);
  }
}

// Selects rows whose feature has its first counting file on disk, without waiting for the scan.
// Rows already selected or required are left alone, and nothing is deselected.
void options::preselectInstalledFeatures() {
  const uint32_t language = m_nLanguage.load();
  for (std::size_t n = 0; n < m_aFeatureRow.size(); ++n) {
    const int row = m_aFeatureRow[n];
    if (row < 0 || listRowImage(m_hList, row) != m_nImgNotSelected) continue;
    const int file = firstCountingFile(*m_pSetup, static_cast<unsigned>(n), language, m_system);
    const std::string path = file >= 0 ? installedPath(*m_pSetup, m_pSetup->m_aFileLines[file]) : "";
    if (!path.empty() && pathExists(path)) setRowImage(row, m_nImgSelected);
  }
}

// Common end of the handlers that change a choice. A new directory or language changes which files
// are looked for and needs a rescan; a toggled row needs only new sums.
void options::invalidate(bool rescan) {
  if (rescan) {
    const std::string checking = loadMessage(kMsgChecking);
    const int count = static_cast<int>(SendMessageA(m_hList, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) listSetText(m_hList, row, kColumnStatus, checking);
    m_requests.raiseScan();
  }
  enableButtons(false);
  setItemText(IDC_DISK_SPACE, std::string());
  m_requests.raiseSize();
  // Comes after the counters are raised: a thread woken earlier could find nothing to do and go
  // back to sleep.
  SetEvent(m_hWake);
}

void options::enableButtons(bool enable) {
  EnableWindow(item(IDOK), enable);
  EnableWindow(item(IDC_UNINSTALL), enable);
}

void options::onClickFeatureList() {
  const int row = listRowUnderCursor(m_hList);
  if (row < 0) return;
  listClearHighlight(m_hList, row);
  const int image = listRowImage(m_hList, row);
  // Selected and not selected change places; a required row matches neither, stays as it is and
  // causes no new size pass.
  if (image == m_nImgSelected) {
    setRowImage(row, m_nImgNotSelected);
  } else if (image == m_nImgNotSelected) {
    setRowImage(row, m_nImgSelected);
  } else {
    return;
  }
  invalidate(false);
}

void options::onBrowse() {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  BROWSEINFOA browse = {};
  browse.hwndOwner = handle();
  browse.ulFlags = BIF_RETURNONLYFSDIRS;
  LPITEMIDLIST folder = SHBrowseForFolderA(&browse);
  char path[MAX_PATH] = {};
  // Also false for a shell folder that has no file system path.
  const bool chosen = folder && SHGetPathFromIDListA(folder, path);
  if (folder) CoTaskMemFree(folder);
  // S_FALSE, for COM already initialised on this thread, is a success too and needs its
  // CoUninitialize; a failure such as RPC_E_CHANGED_MODE must not be balanced.
  if (SUCCEEDED(com)) CoUninitialize();
  if (!chosen) return;
  setItemText(IDC_DIRECTORY, path);
  m_pSetup->setInstallDir(path);
  EnableWindow(item(IDC_UNINSTALL), FALSE);
  m_pSetup->m_bUpgradeNotice = 0;
  invalidate(true);
}

void options::onChangeDirectory() {
  if (!m_bInitialised) return;
  m_pSetup->setInstallDir(itemText(IDC_DIRECTORY));
  invalidate(true);
}

void options::onSelChangeLanguage() {
  LPARAM entry = 0;
  if (comboExSelectedData(m_hCombo, entry) && entry >= 0 && entry < static_cast<LPARAM>(kOfferedCount)) {
    // Stored before invalidate raises the scan, so the pass that answers the request reads the new
    // language.
    m_nLanguage.store(m_aLanguageCode[entry]);
    invalidate(true);
  }
  SetFocus(m_hList);
}

// Messages are still dispatched during the wait, so handlers can run inside this call. m_bClosing
// is set first to make closeWithChoice and onCancel turn back instead of closing a second time.
void options::stopScanThread() {
  m_bClosing = true;
  // No input while waiting: a choice made now would not be scanned. Painting
  // and the scan thread's messages still flow.
  EnableWindow(handle(), FALSE);
  m_requests.requestStop();
  SetEvent(m_hWake);
  const bool ended = waitPumpingMessages([this] { return m_bDone.load(); }, kStopWaitMs, kStopPollMs);
  // Also true when the thread ended with a request unserved, since the records may then not match
  // the last choices.
  m_bScanPending = !ended || m_requests.size() != 0 || m_requests.scan() != 0;
}

// Refused while a request is open, because the installed records and sizes may then lag behind the
// choices.
void options::closeWithChoice(bool removeAll) {
  if (m_bClosing || m_requests.size() != 0 || m_requests.scan() != 0) return;
  char directory[kDirectoryChars + 1] = {};
  GetDlgItemTextA(handle(), IDC_DIRECTORY, directory, sizeof directory);
  std::string installDir = directory;
  // An installation needs a directory it can be removed from again; the
  // removal keeps the directory it was started with.
  if (!removeAll && !normaliseInstallDirectory(directory, installDir)) {
    showMessage(handle(), formatMessage(kMsgUnusableDirectory, directory), MB_OK | MB_ICONEXCLAMATION);
    SetFocus(item(IDC_DIRECTORY));
    return;
  }
  // Comes after the directory check, so a refused directory leaves the dialog usable with its scan
  // thread running.
  stopScanThread();
  m_aSelected.clear();
  // Gives one entry per feature line, shown or not. A required row counts as chosen because only
  // the not-selected image is excluded: a required feature, one without a row and a deselected one
  // give 1, 0, 0. A removal gives zeros throughout.
  for (int row : m_aFeatureRow) {
    const bool chosen = !removeAll && row >= 0 && listRowImage(m_hList, row) != m_nImgNotSelected;
    m_aSelected.push_back(chosen ? 1 : 0);
  }
  if (removeAll) m_pSetup->m_bRemoveAll = 1;
  m_pSetup->setInstallDir(installDir);
  endDialog(IDOK);
}

void options::onOK() { closeWithChoice(false); }

void options::onUninstall() { closeWithChoice(true); }

void options::onCancel() {
  if (m_bClosing) return;
  const std::string question = loadMessage(kMsgReallyCancel);
  if (showMessage(handle(), question, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // Only after a Yes, so that a No leaves the scan going.
  stopScanThread();
  endDialog(IDCANCEL);
}

bool options::onCommand(int id, int code, HWND) {
  if (id == IDC_BROWSE && code == BN_CLICKED) {
    onBrowse();
  } else if (id == IDC_UNINSTALL && code == BN_CLICKED) {
    onUninstall();
  } else if (id == IDC_DIRECTORY && code == EN_CHANGE) {
    onChangeDirectory();
  } else if (id == IDC_LANGUAGE && code == CBN_SELCHANGE) {
    onSelChangeLanguage();
  } else {
    return false;
  }
  return true;
}

LRESULT options::onNotify(NMHDR* header) {
  // A double click arrives after the click that already toggled the row.
  if (header->idFrom == IDC_FEATURES && header->code == NM_CLICK && !m_bClosing) onClickFeatureList();
  return 0;
}

// The scan thread reads the images from the copy, never from the list.
void options::setRowImage(int row, int image) {
  listSetRowImage(m_hList, row, image);
  const RowImage kind = image == m_nImgRequired   ? RowImage::kRequired
                        : image == m_nImgSelected ? RowImage::kSelected
                                                  : RowImage::kNotSelected;
  // The copy is atomic because the scan thread may be reading it in computeSizes at this moment.
  m_aRowImage[row].store(static_cast<int>(kind));
}

// A post that left the buttons enabled may arrive after a new request: the
// buttons stay disabled until that one is served too.
void options::enableButtonsWhenServed() {
  if (!m_bClosing && m_requests.size() == 0 && m_requests.scan() == 0) enableButtons(true);
}

void options::showFeature(unsigned feature, const std::string& size, const std::string& status) {
  if (feature >= m_aFeatureRow.size() || m_aFeatureRow[feature] < 0) return;
  listSetText(m_hList, m_aFeatureRow[feature], kColumnSize, size);
  listSetText(m_hList, m_aFeatureRow[feature], kColumnStatus, status);
}

void options::onDestroy() {
  // The scan thread can outlast the window, so its site is told and not deleted.
  if (m_pSite) m_pSite->windowGone();
}

bool options::onMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
  if (m_paint.handle(handle(), message, wParam, result)) return true;
  switch (message) {
    case kPostScanResults:
      if (m_pSite) m_pSite->showResults();
      *result = TRUE;
      return true;
    default:
      return false;
  }
}

DWORD WINAPI options::scanThread(void* argument) {
  options* self = static_cast<options*>(argument);
  runScanLoop(*self->m_pContext);
  // Set last, after the loop has made its final use of the context and the site.
  self->m_bDone.store(true);
  return 0;
}

// m_bDone is tested first because it is also set when no thread could be started; otherwise join
// waits up to timeoutMs.
bool options::scanEnded(DWORD timeoutMs) { return m_bDone.load() || m_scanThread.join(timeoutMs); }

// Has no time limit and relies on the stop having been requested already, which onCancel does
// through stopScanThread.
void options::waitForScanThread() {
  if (!m_scanThread.started()) return;
  waitPumpingMessages([this] { return m_bDone.load(); }, INFINITE, kStopPollMs);
}

// The dialog object goes to the caller through kept, because after an accepted choice the scan
// thread may still be using it; scanEnded below lets the caller wait for that thread. After a
// cancel this function waits itself.
bool runOptionsDialog(InstallationState& state, OptionsChoice& choice, std::unique_ptr<options>& kept) {
  // Registers the list view and ComboBoxEx window classes, without which a dialog template that
  // uses them cannot be created.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_USEREX_CLASSES};
  InitCommonControlsEx(&controls);
  kept.reset(new options);
  options& dialog = *kept;
  dialog.m_pSetup = &state;
  dialog.m_strDir = state.m_bUninstall ? state.m_strSourceDir : state.installDir();
  if (dialog.runModal() != IDOK) {
    dialog.waitForScanThread();
    return false;
  }
  choice.selected = dialog.m_aSelected;
  choice.language = dialog.m_nLanguage.load();
  choice.system = dialog.m_system;
  choice.scanPending = dialog.m_bScanPending;
  return true;
}

bool scanEnded(options& dialog, unsigned timeoutMs) { return dialog.scanEnded(timeoutMs); }
