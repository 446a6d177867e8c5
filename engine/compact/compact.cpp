#include "engine/compact/compact.h"

#include <algorithm>

#include "engine/check.h"
#include "engine/compact/compact_plan.h"
#include "engine/errors.h"
#include "engine/header.h"
#include "engine/jet_format.h"
#include "engine/pager/pager.h"

namespace jet {
namespace {

template <typename Fault, typename Text>
std::string faultSummary(const std::vector<Fault>& faults, Text text) {
  std::string summary;
  for (size_t i = 0; i < faults.size() && i < 3; ++i) summary += (i ? "; " : "") + text(faults[i]);
  if (faults.size() > 3) summary += "; and " + std::to_string(faults.size() - 3) + " more";
  return summary;
}

std::string quote(const std::string& path) { return "\"" + path + "\""; }

std::string partialCopyPath(const std::string& to) { return to + ".partial"; }

// Copies the file at `from` byte for byte to `to` (a name no file holds, nor
// its partial name), with the access of `from`: under a temporary name
// first, synced, then renamed, so that `to` never names a partial copy.
void copyWhole(Vfs& vfs, const std::string& from, const std::string& to) {
  const std::string partial = partialCopyPath(to);
  {
    std::unique_ptr<File> source = vfs.open(from, OpenMode::ReadOnly);
    std::unique_ptr<File> copy = vfs.createLike(partial, from);
    std::vector<uint8_t> buffer(size_t{1} << 20);
    for (uint64_t at = 0;;) {
      size_t got = source->read(at, buffer.data(), buffer.size());
      if (got == 0) break;
      copy->write(at, buffer.data(), got);
      at += got;
    }
    copy->sync();
  }
  vfs.replace(partial, to);
}

}  // namespace

std::string UnreadRow::describe() const {
  std::string text = "table \"" + table + "\" page " + std::to_string(page);
  if (slot) text += " slot " + std::to_string(*slot);
  if (!column.empty()) text += " column \"" + column + "\"";
  return text + ": " + reason;
}

const Value* KnownRow::value(const std::string& name) const {
  auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
  return it == values.end() ? nullptr : &it->second;
}

RepairForecast forecastRepair(Pager& file) {
  RepairForecast forecast;
  try {
    forecast.unread = compaction::Plan(file, compaction::Mode::Repair).unread();
  } catch (const CompactError& e) {
    forecast.refusal = e.what();
  } catch (const FormatError& e) {
    forecast.refusal = e.what();
  }
  return forecast;
}

std::string compactionCopyPath(const std::string& path) { return path + ".compacting"; }

std::string keptOriginalPath(Vfs& vfs, const std::string& path) {
  for (int n = 1; n < 1000; ++n) {
    // A partial copy an earlier repair left when it was cut short is left
    // alone, as is anything else of those names: nothing here can prove that
    // a file it did not create in this run is its own to delete.
    std::string kept = path + ".damaged-" + std::to_string(n);
    if (!vfs.exists(kept) && !vfs.exists(partialCopyPath(kept))) return kept;
  }
  throw CompactError(quote(path) + " was not repaired and is unchanged: there are a thousand kept copies beside it "
                     "already, where the original would be kept");
}

std::optional<Notice> compactionCopyNotice(Vfs& vfs, const std::string& path) {
  const std::string copy = compactionCopyPath(path);
  if (!vfs.exists(copy)) return std::nullopt;
  std::vector<uint8_t> first(kJet4PageSize);
  try {
    std::unique_ptr<File> file = vfs.open(copy, OpenMode::ReadOnly);
    first.resize(file->read(0, first.data(), first.size()));
    parseHeader(first);
  } catch (const Error&) {
    return std::nullopt;  // a folder, an unreadable file or no Jet database: someone else's
  }
  return Notice{Notice::Kind::CompactionCopy,
                "\"" + copy + "\" is a Jet database, perhaps a copy of \"" + path +
                    "\" that an interrupted compaction of an earlier version left; such a copy holds every note and "
                    "the password. It was left alone: delete it if it is not needed.",
                copy};
}

CompactResult compactPages(Vfs& vfs, Pager& out, const std::string& path) {
  // The original through a file handle of its own, which shows the file as
  // it is on disk: untouched until the commit, whatever the transaction on
  // `out` holds. The caller's write lock keeps other writers away meanwhile.
  Pager source(vfs.open(path, OpenMode::ReadOnly), out.pageSize());
  if (source.pageCount() == 0) throw FormatError(quote(path) + " is cut short inside its header page");

  CompactResult result;
  result.bytesBefore = uint64_t{source.pageCount()} * source.pageSize();
  // Notes (what sound Jet writers leave) are mended by the compaction as it
  // goes; only damage and derived data to rebuild make it a repair.
  std::vector<CheckFault> faults = checkFaults(source);
  std::erase_if(faults, [](const CheckFault& f) { return f.note(); });
  std::optional<compaction::Plan> plan;
  if (faults.empty()) {
    // The check and the compaction read each structure through one decoder
    // under one policy (usage maps: usage_map.h), so a file the check calls
    // sound is one the compaction takes as it is. Were the plan to refuse it
    // all the same, the fault would be this engine's, not the file's: it is
    // left unchanged and the error says so, never called damaged.
    const auto unplanned = [&](const std::exception& e) {
      return CompactError(quote(path) + " is unchanged: its structure check found it sound, but its compaction " +
                          "could not be planned: " + e.what());
    };
    try {
      plan.emplace(source, compaction::Mode::Compact);
    } catch (const CompactError& e) {
      throw unplanned(e);
    } catch (const FormatError& e) {
      throw unplanned(e);
    }
  } else {
    try {
      plan.emplace(source, compaction::Mode::Repair);
    } catch (const Error& e) {
      throw CompactError(quote(path) + " could not be repaired and is unchanged: " + e.what() +
                         " (its structure check found " + std::to_string(faults.size()) +
                         (faults.size() == 1 ? " fault: " : " faults: ") +
                         faultSummary(faults, [](const CheckFault& f) { return f.text; }) + ")");
    }
  }

  Transaction transaction(out);
  uint32_t pages = compaction::writeCompacted(*plan, source, out);
  // The compacted file has nothing to mend, notes included.
  std::vector<std::string> left;
  for (CheckFault& f : checkFaults(out)) left.push_back(std::move(f.text));
  if (!left.empty())
    throw CompactError("the compacted database failed its structure check (" +
                       faultSummary(left, [](const std::string& f) { return f; }) + "); " + quote(path) +
                       " was left as it was");
  compaction::verifyCompacted(*plan, source, out);

  if (plan->repairing()) {
    RepairReport report;
    report.faults = std::move(faults);
    report.unread = plan->unread();
    for (const compaction::TablePlan& table : plan->tables()) report.rowsRecovered.emplace_back(table.name, table.liveRows);
    report.keptOriginal = keptOriginalPath(vfs, path);
    copyWhole(vfs, path, report.keptOriginal);
    result.repair = std::move(report);
  }
  transaction.commit();

  result.bytesAfter = uint64_t{pages} * out.pageSize();
  result.staleRows = plan->staleRows();
  for (const compaction::TablePlan& table : plan->tables()) {
    ++result.tables;
    if (table.user) result.rows += table.liveRows;
  }
  return result;
}

}  // namespace jet
