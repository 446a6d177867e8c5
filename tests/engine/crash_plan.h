// A seeded, repeatable sequence of changes to a notes database, shared by the
// writer process that the kill test stops with SIGKILL and by the test, which
// follows the same sequence on a model to know every state the file may be in.
//
// The plan is a pure function of its seed. Record numbers are predicted, not
// read back: a new database numbers from 1 and never reuses a number (delete
// all keeps the counter), so the n-th note inserted gets number n. A wrong
// prediction makes an update or delete find nothing, which the writer reports
// as a failure.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/value.h"
#include "store/notes_csv.h"
#include "engine/database.h"
#include "store/notes_schema.h"

namespace notes = store::schema;

namespace crash_plan {

struct Step {
  enum class Kind { Insert, Batch, Update, Delete, DeleteAll };
  Kind kind = Kind::Insert;
  int64_t number = 0;       // Update, Delete: the note; Insert, Batch: the first new number
  uint32_t count = 1;       // Batch: notes inserted in one transaction
  uint32_t memoLength = 0;  // Insert, Batch, Update
};

// Notes by record number: 分类, 标题, 备注 (UTF-8).
using Notes = std::map<int64_t, store::CsvRecord>;

// Memo lengths in characters: in the row, sharing a long-value page, chained.
inline constexpr uint32_t kMemoLengths[] = {8, 30, 700, 1800, 5000, 9000};

inline std::u16string memoText(int64_t number, uint32_t length, uint32_t version) {
  static const std::u16string alphabet = u"账号密码邮箱论坛银行游戏abcdefghijklmnop0123456789 -_.";
  std::mt19937 random(static_cast<uint32_t>(number * 7919 + version));
  std::u16string s;
  for (uint32_t i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
  return s;
}

inline jet::Database::Fields fieldsOf(int64_t number, uint32_t memoLength, uint32_t version) {
  return {{notes::kCategory, jet::toUtf16("分类" + std::to_string(number % 6))},
          {notes::kTitle, jet::toUtf16("账号 " + std::to_string(number))},
          {notes::kRemark, memoText(number, memoLength, version)}};
}

inline store::CsvRecord recordOf(const jet::Database::Fields& fields) {
  return {jet::toUtf8(std::get<std::u16string>(fields.at(notes::kCategory))),
          jet::toUtf8(std::get<std::u16string>(fields.at(notes::kTitle))),
          jet::toUtf8(std::get<std::u16string>(fields.at(notes::kRemark)))};
}

// `length` steps from `seed`. The table is kept between a few and about 120
// notes, so every step stays small while deletes and delete-all recur.
inline std::vector<Step> makePlan(uint64_t seed, size_t length) {
  std::mt19937_64 random(seed);
  std::vector<Step> plan;
  std::vector<int64_t> live;
  int64_t next = 1;
  auto memo = [&] { return kMemoLengths[random() % std::size(kMemoLengths)]; };
  while (plan.size() < length) {
    Step step;
    const unsigned roll = random() % 100;
    if (live.size() > 120 && roll < 10) {
      step.kind = Step::Kind::DeleteAll;
      live.clear();
    } else if (live.size() < 5 || roll < 40) {
      step.kind = Step::Kind::Insert;
      step.number = next++;
      step.memoLength = memo();
      live.push_back(step.number);
    } else if (roll < 50) {
      step.kind = Step::Kind::Batch;
      step.number = next;
      step.count = 2 + random() % 30;
      step.memoLength = memo();
      for (uint32_t i = 0; i < step.count; ++i) live.push_back(next++);
    } else if (roll < 80) {
      step.kind = Step::Kind::Update;
      step.number = live[random() % live.size()];
      step.memoLength = memo();
    } else {
      step.kind = Step::Kind::Delete;
      const size_t at = random() % live.size();
      step.number = live[at];
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
    }
    plan.push_back(step);
  }
  return plan;
}

// Step `index` of a plan applied to the model.
inline void apply(const Step& step, size_t index, Notes& notes) {
  const uint32_t version = static_cast<uint32_t>(index);
  switch (step.kind) {
    case Step::Kind::Insert:
      notes[step.number] = recordOf(fieldsOf(step.number, step.memoLength, version));
      break;
    case Step::Kind::Batch:
      for (uint32_t i = 0; i < step.count; ++i)
        notes[step.number + i] = recordOf(fieldsOf(step.number + i, step.memoLength, version));
      break;
    case Step::Kind::Update:
      notes.at(step.number)[2] = jet::toUtf8(memoText(step.number, step.memoLength, version));
      break;
    case Step::Kind::Delete:
      notes.erase(step.number);
      break;
    case Step::Kind::DeleteAll:
      notes.clear();
      break;
  }
}

// The same step applied to the database: one transaction. Throws when the
// database disagrees with the plan.
inline void apply(const Step& step, size_t index, jet::Database& db) {
  const uint32_t version = static_cast<uint32_t>(index);
  auto expectNumber = [&](int64_t got, int64_t want) {
    if (got != want)
      throw std::runtime_error("step " + std::to_string(index) + ": the note got number " + std::to_string(got) +
                               ", the plan expected " + std::to_string(want));
  };
  switch (step.kind) {
    case Step::Kind::Insert:
      expectNumber(db.insert(notes::kTable, fieldsOf(step.number, step.memoLength, version)), step.number);
      break;
    case Step::Kind::Batch: {
      jet::WriteTransaction w = db.write();
      for (uint32_t i = 0; i < step.count; ++i) {
        std::vector<jet::Value> row = jet::WriteTransaction::rowFromFields(
            w.table(notes::kTable), fieldsOf(step.number + i, step.memoLength, version));
        w.insertRow(notes::kTable, row);
      }
      w.commit();
      break;
    }
    case Step::Kind::Update:
      if (!db.update(notes::kTable, step.number, {{notes::kRemark, memoText(step.number, step.memoLength, version)}}))
        throw std::runtime_error("step " + std::to_string(index) + ": no note " + std::to_string(step.number) +
                                 " to update");
      break;
    case Step::Kind::Delete:
      if (!db.remove(notes::kTable, step.number))
        throw std::runtime_error("step " + std::to_string(index) + ": no note " + std::to_string(step.number) +
                                 " to delete");
      break;
    case Step::Kind::DeleteAll:
      db.removeAll(notes::kTable);
      break;
  }
}

}  // namespace crash_plan
