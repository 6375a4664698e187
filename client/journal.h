// TJournal: the journal of an installation transaction: the backup B of the application
// directory A, the rollback log and the markers in the work directory W (QORtransaction.dat,
// QORactions.dat, QORremoval.dat). It knows nothing of servers. docs/installation.md is the
// long form: what is written where, and why in that order.
//
// Calling sequence. Each call returns a Status the caller must look at; whatever a crash
// leaves, the next run's Recover settles:
//
//   Recover()   first in every run. Removes the temporary files of writes a cut ended in A
//               and W. With QORtransaction.dat: roll back (as Rollback) from a B that is
//               provably this application's (else: leave B, drop the marker, log).
//               Without: remove a leftover log and the B a committed run left behind.
//               Crash: the marker stays, the next Recover starts over.
//   Begin()     choose B (only now are drives looked at), make it with its owner file,
//               fill it, then write QORtransaction.dat. Crash or failure before the
//               marker: A untouched, nothing to undo.
//   Record(p)   before the caller creates files or directories p in A (all it knows of at
//               once: one flush of the log). The caller replaces only files Holds() has a
//               copy of, each once its new content is whole, and tells each file it put in
//               place to Placed(). Crash up to the commit point: the marker stays, Recover
//               rolls back.
//   Settle()    flush what was placed so far, and the directories changed, to the disk.
//   Commit()    settle, write QORactions.dat, delete QORtransaction.dat (the commit point),
//               drop the log, hand B to TBackupRemoval. Crash before the commit point: rolled
//               back (the transaction marker wins); after it: the next run runs the
//               version's actions. Failure: nothing is committed, the transaction marker
//               stands; the caller runs no actions and calls Rollback at once, before the
//               application starts and writes into A (a later rollback would undo that).
//   Removed(p)  a file or directory of A the transaction deleted (a delete-all): only what
//               B holds, so Rollback puts it back like a replaced file.
//   Rollback()  delete what the log names, put back what differs from B (and B's directories
//               missing from A), flush, then delete
//               the markers, B and the log. Crash: the marker stays, Recover starts over. A
//               file it cannot put back fails it ("PLEASE REINSTALL", or "the disk is full"
//               when A's drive has no room for it, which the next run mends; marker, log and B
//               kept). A marker it cannot delete is logged and left naming a removed B:
//               A is whole again, and the next Recover drops such a marker unused.
// Power cuts: each step's files and directory entries are flushed to the disk before the
// marker that relies on them is written or removed (B before QORtransaction.dat, the log
// before the entries it names, the new version before the commit, A before a rollback
// drops its markers).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "client/backup_removal.h"
#include "client/client_run.h"
#include "common/error.h"

namespace qor::client {

class TJournal {
 public:
  explicit TJournal(const ClientRun& run) : run_(run) {}

  // B once Begin chose it, or Recover took it from a marker.
  const std::string& BackupDir() const { return backupDir_; }

  // Settles what an earlier run left (see above). Fails only when a rollback fails.
  Status Recover();
  // Backs up A, except unchanged (files the version leaves as they are) and the
  // bookkeeping (W, the error log), and opens the transaction. Files held open by another
  // program are left out (see Holds). waitingBytes: what this run already put into W for
  // the version; it is counted by the listing of A but needs no room in B.
  Status Begin(const std::set<std::string>& unchanged, std::uint64_t waitingBytes);
  // B holds a copy of this file of A (Begin could open it).
  bool Holds(const std::string& path) const { return backedUp_.count(path) != 0; }
  // Logs files and directories the transaction is about to create in A, each once; the log
  // is on the disk when it returns.
  Status Record(const std::vector<std::string>& paths);
  Status Record(const std::string& path) { return Record(std::vector<std::string>{path}); }
  // A file put in place in A: it goes to the disk, with its directory, at the next Settle.
  void Placed(const std::string& path);
  // A file or directory of A deleted inside the transaction (only what B holds, or an
  // emptied directory B has too: Rollback puts both back); its directory goes to the disk at
  // the next Settle.
  void Removed(const std::string& path);
  // Waits until the files placed and the directories changed so far are on the disk.
  Status Settle();
  // The commit point; B is left to removal, which removes it after the application's start.
  Status Commit(TBackupRemoval& removal);
  Status Rollback();

 private:
  std::string Log() const { return run_.tempDir + "QORrollback.log"; }
  std::string Marker() const;
  std::string MarkedBackupDir() const;
  // B: BackupDirName below the connect file's tmpHDD, or at the root of the fixed drive with
  // the most room; fails when tmpHDD names no directory.
  Status ChooseBackupDir();
  // B is a private backup directory of this client, made for this application: its owner
  // file names A (or, made by an older client without one, it still shares a file with A).
  bool BelongsHere(const std::string& backup) const;
  // A path of the application itself: below the program directory, outside W.
  bool InApplication(const std::string& path) const;
  Status MakeBackupDir();
  Status BackUp(const std::vector<std::string>& entries, const std::set<std::string>& unchanged);
  // The changed directories to the disk (Settle's second half).
  bool FlushChangedDirectories();
  // Files of a backup (relative native paths) without its owner file; links never followed;
  // its directories into dirs when given.
  std::vector<std::string> BackupFiles(const std::string& backup, const std::string& rel = {},
                                       std::vector<std::string>* dirs = nullptr) const;
  Status UndoCreatedEntries();
  Status RestoreChangedFiles();
  // Removes a B that a marker of a committed version names, if it is this client's own.
  void RemoveCommittedBackup(const std::string& marker);
  void RemoveBackupDir();

  const ClientRun& run_;
  std::string backupDir_;          // B, trailing separator
  std::set<std::string> backedUp_; // files of A that B holds
  std::set<std::string> recorded_; // paths in the log
  std::vector<std::string> placed_;     // files put in place since the last Settle
  std::set<std::string> changedDirs_;   // directories with entries added, replaced or removed
};

// The transaction marker in a work directory: present while a transaction is open.
std::string TransactionMarker(const std::string& tempDir);
// Present from just before the commit until the installed version's actions have run: a run
// that finds it (and no open transaction) carries them out. Holds the backup directory, if
// any, that the commit was clearing.
std::string ActionsMarker(const std::string& tempDir);
// The actions marker once the actions have run and the backup it names is still to be
// removed (after the application's start): a run that finds it removes that backup.
std::string RemovalMarker(const std::string& tempDir);
// The name of the application's backup directory: each application of a workstation has
// its own (derived from its directory), so that none can clear or restore another's.
std::string BackupDirName(const std::string& exeDir);
// A backup directory this client made: a backup's name (this client's or the one an older
// client shared between applications), a real directory, private to the user. Whose
// application it holds is for its owner file to say.
bool IsOwnBackupDir(const std::string& dir);
// The file in a backup directory (trailing separator) that names the application it belongs to.
std::string OwnerFile(const std::string& backup);
// Removes a backup directory, its owner file last, links as links; true when nothing is left.
bool RemoveBackup(const std::string& dir);
// Puts a complete file at its place in one step; the old content stays until then.
bool MoveIntoPlace(const std::string& ready, const std::string& target);

}  // namespace qor::client
