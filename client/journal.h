// TJournal: the journal of an installation transaction. It lets a version be put over the
// application directory A and taken back: the backup B, the rollback log
// W/QORrollback.log and the markers in the work directory W. It knows nothing of servers.
// docs/installation.md is the long form (what is written where, and why in that order).
//
// Calling sequence; each call returns a Status the caller must look at. What a crash at
// each step leaves is settled by the next run's Recover:
//
//   Recover()   first thing in every run. QORtransaction.dat present: an earlier run ended
//               inside a transaction, which is rolled back (below). Absent: a leftover log,
//               and a B that QORactions.dat or QORremoval.dat names, are removed.
//               Crash: the marker stays; the next Recover does it again.
//   Begin()     clears B, fills it (hard links where possible), then writes
//               QORtransaction.dat. Crash or failure before the marker: A is untouched.
//   Record(p)   before each file or directory the transaction creates in A. From Begin to
//               the commit point a crash leaves the marker: Recover rolls back.
//   (the caller replaces files of A, only those Holds() has a copy of, and never deletes
//   one before its replacement is whole)
//   Commit()    writes QORactions.dat, then deletes QORtransaction.dat: the commit point;
//               then drops the log and hands B to TBackupRemoval. Crash between the two
//               writes: both markers, the transaction marker wins (rolled back). After
//               the commit point: the new version stands, the next run runs its actions.
//               Failure (either marker refused): nothing is committed and the markers say
//               "roll back"; the caller must not run the version's actions, and rolls back
//               now, before the application starts and could write into A (a rollback
//               after that would undo the application's own changes).
//   Rollback()  deletes what the log names, puts back every file of B that A lacks or
//               holds otherwise, then deletes QORactions.dat, QORtransaction.dat, B and
//               the log. Crash: the marker stays, Recover does it again. A file it cannot
//               put back fails it ("PLEASE REINSTALL"; B, log and marker kept). A marker
//               it cannot delete is logged and left naming a removed B: A is complete,
//               and the next Recover drops such a marker without acting on it.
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
  // Chooses B: below the connect file's tmpHDD, or at the root of the fixed drive with the
  // most room; none when tmpHDD names no directory (Begin then fails).
  explicit TJournal(const ClientRun& run);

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
  // Logs a file or directory the transaction is about to create in A.
  Status Record(const std::string& path);
  // The commit point; B is left to removal, which removes it after the application's start.
  Status Commit(TBackupRemoval& removal);
  Status Rollback();

 private:
  std::string Log() const { return run_.tempDir + "QORrollback.log"; }
  std::string Marker() const;
  std::string MarkedBackupDir() const;
  // A path of the application itself: below the program directory, outside W.
  bool InApplication(const std::string& path) const;
  Status MakeBackupDir();
  Status BackUp(const std::vector<std::string>& entries, const std::set<std::string>& unchanged);
  std::vector<std::string> BackupFiles(const std::string& rel) const;
  Status UndoCreatedEntries();
  Status RestoreChangedFiles();
  // Removes a B that a marker of a committed version names, if it is this client's own.
  void RemoveCommittedBackup(const std::string& marker);
  void RemoveBackupDir();

  const ClientRun& run_;
  std::string backupDir_;          // B, trailing separator
  std::set<std::string> backedUp_; // files of A that B holds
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
// A backup directory this client made: the right name, a real directory, private to the user.
bool IsOwnBackupDir(const std::string& dir);
// Puts a complete file at its place in one step; the old content stays until then.
bool MoveIntoPlace(const std::string& ready, const std::string& target);

}  // namespace qor::client
