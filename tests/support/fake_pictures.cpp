/*
 * A successful load makes the name and its stored size the current picture, which the sizing and
 * appending calls then apply to a list.
 */
#include "tests/support/fake_pictures.h"

namespace rvtest {

bool FakePictures::loadBitmap(const std::string& fileName) {
    auto it = sizes_.find(fileName);
    if (it == sizes_.end()) return false;
    loads_.push_back(fileName);
    loaded_ = fileName;
    loadedSize_ = it->second;
    return true;
}

void FakePictures::sizeListToLoadBitmap(rv::ImageListId id) {
    List& l = lists_[id];
    // A change in either dimension empties the list, so a 4x4 list sized to an 8x4 picture loses
    // its names.
    if (l.width != loadedSize_.first || l.height != loadedSize_.second) l.pictures.clear();
    l.width = loadedSize_.first;
    l.height = loadedSize_.second;
}

void FakePictures::appendLoadBitmap(rv::ImageListId id) { lists_[id].pictures.push_back(loaded_); }

}  // namespace rvtest
