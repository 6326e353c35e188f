#pragma once
// A picture port for the data-file readers' tests: pictures are names with a
// size, image lists record the names appended to them, and a list whose size
// changes is emptied, as the form's image lists are.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "simulator/core/picture_port.h"

namespace rvtest {

class FakePictures : public rv::PicturePort {
public:
    struct List {
        int width = 0;
        int height = 0;
        std::vector<std::string> pictures;
    };

    // A picture that loads, with its size; every other name fails to load.
    void add(const std::string& name, int width = 4, int height = 4) { sizes_[name] = {width, height}; }

    bool loadBitmap(const std::string& fileName) override;
    void sizeListToLoadBitmap(rv::ImageListId list) override;
    void appendLoadBitmap(rv::ImageListId list) override;

    const List& list(rv::ImageListId id) { return lists_[id]; }
    const std::vector<std::string>& loads() const { return loads_; }

private:
    std::map<std::string, std::pair<int, int>> sizes_;
    std::map<rv::ImageListId, List> lists_;
    std::vector<std::string> loads_;
    std::string loaded_;
    std::pair<int, int> loadedSize_{0, 0};
};

}  // namespace rvtest
