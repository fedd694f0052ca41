#pragma once
// A full-text index of notes, as scripts would reach it. The system has no implementation yet.
#include <string>
#include <vector>

namespace search {

class ISearchEngine {
 public:
  virtual void UpdateData(const std::string& path, const std::string& title, const std::string& content,
                          const std::string& modified) = 0;
  virtual void DeleteData(const std::string& path) = 0;
  // Fills `results` with the paths of the documents that match.
  virtual void Query(const std::string& query, std::vector<std::string>& results) = 0;
  virtual void GetStats() = 0;
  virtual void GetDocumentPaths(std::vector<std::string>& paths) = 0;

 protected:
  ~ISearchEngine() = default;
};

}  // namespace search
