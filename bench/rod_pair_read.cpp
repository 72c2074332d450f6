// Reads two results files at once, the old one on a thread of its own, as
// tallyrep-diff does, holds both trees and frees them: the memory of the
// two trees alone, for the comparison benchmark to set the comparison's
// peak beside.
//
//   rod_pair_read old.rod new.rod

#include "rod/rod.h"

#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: rod_pair_read old.rod new.rod\n");
        return 2;
    }
    RodNode *old_tree = nullptr;
    std::thread old_reader([&] { old_tree = rod_read_file(argv[1]); });
    RodNode *new_tree = rod_read_file(argv[2]);
    old_reader.join();
    const bool read = old_tree && new_tree;
    rod_free(old_tree);
    rod_free(new_tree);
    return read ? 0 : 1;
}
