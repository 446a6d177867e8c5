// What the engine told, gathered for a test to look at: a notice sink that
// keeps every notice, and the texts and kept paths of a list of notices.
#pragma once

#include <string>
#include <vector>

#include "engine/notice.h"

namespace notice_log {

inline std::vector<std::string> messages(const std::vector<jet::Notice>& notices) {
  std::vector<std::string> texts;
  for (const jet::Notice& notice : notices) texts.push_back(notice.message);
  return texts;
}

// Where the journals that could not be applied were kept, in order.
inline std::vector<std::string> keptJournals(const std::vector<jet::Notice>& notices) {
  std::vector<std::string> paths;
  for (const jet::Notice& notice : notices)
    if (notice.kind == jet::Notice::Kind::JournalKept) paths.push_back(notice.path);
  return paths;
}

// Keeps every notice told to sink(); the object must outlive the sink's use.
struct Notices {
  std::vector<jet::Notice> all;
  jet::NoticeSink sink() {
    return [this](const jet::Notice& notice) { all.push_back(notice); };
  }
  std::vector<std::string> messages() const { return notice_log::messages(all); }
  std::vector<std::string> keptJournals() const { return notice_log::keptJournals(all); }
};

}  // namespace notice_log
