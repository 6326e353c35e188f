/*
 * Builds a whole data set in a fixed order: data files, then pictures, then every sound gathered
 * into two maps and produced, together with the videos, as parallel jobs. The maps are keyed by
 * file name, so a sound named by several vehicles, routes or clips is made once, and the last
 * recipe or text seen wins. After the jobs finish, each route video and the opening movie are
 * probed against the frame counts and sizes the data files rely on. The ".complete" marker is
 * removed at the start and written only after every check passes, so an interrupted or failed run
 * leaves no marker.
 */
#include "tools/demo-data/generator.h"

#include "tools/demo-data/datafiles.h"
#include "tools/demo-data/files.h"
#include "tools/demo-data/metafiles.h"
#include "tools/demo-data/pictures.h"
#include "tools/demo-data/sound.h"
#include "tools/demo-data/video.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace rv::demo {
namespace {

// Runs jobs on a few threads; the first failure is rethrown after all stop.
void runJobs(std::vector<std::function<void()>>& jobs, unsigned threads) {
    // Each worker takes the next index from this shared counter, so every job runs at most once.
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex m;
    auto worker = [&] {
        for (;;) {
            std::size_t i = next++;
            if (i >= jobs.size()) return;
            {
                // After a failure, workers stop taking new jobs, while jobs already running still
                // finish before join returns.
                std::lock_guard lock(m);
                if (failure) return;
            }
            try {
                jobs[i]();
            } catch (...) {
                std::lock_guard lock(m);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    // A thread count of 0 still starts one worker.
    for (unsigned t = 0; t < std::max(1u, threads); ++t) pool.emplace_back(worker);
    for (auto& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

// Zero-pads to two digits, so 3 becomes "03", giving title pictures 01.jpg to 09.jpg.
std::string two(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

}  // namespace

Summary generate(const Options& opt) {
    const auto t0 = std::chrono::steady_clock::now();
    auto say = [&](const std::string& s) {
        if (opt.progress) opt.progress(s);
    };
    // Checked before anything is written, so a missing speech engine fails at once instead of
    // after the pictures.
    if (!speechAvailable())
        throw std::runtime_error("espeak-ng is missing: the spoken announcements and call-outs need it "
                                 "(install the Debian package espeak-ng, as scripts/install-deps does)");
    std::filesystem::create_directories(opt.out);
    std::filesystem::remove(opt.out / ".complete");
    const OutDir out(opt.out);
    const auto routes = planRoutes(opt.size);
    const auto vehicles = planVehicles();

    say("data files");
    for (const auto& v : vehicles) out.write(v.file, vehicleFile(v));
    for (const auto& r : routes) out.write(r.file, routeFile(r));
    out.write("railvane.dat", stringFile());
    out.write("mascon.dat", masconFile());
    out.write("operation.dat", operationFile());
    out.write("readme.html", readmeHtml(routes));

    say("pictures");
    for (int i = 1; i <= 9; ++i) out.write("image\\title\\" + two(i) + ".jpg", jpeg(titlePicture(i), 88));
    for (const auto& l : lampDefs()) out.write("panel\\common\\lamp_" + std::string(l.file) + ".bmp", bmp24(lampPicture(l)));
    // Dark needles on the light dial faces, the red ones dark enough to read as well.
    out.write("panel\\common\\needle_speed.bmp", bmp24(needlePicture(140, kNeedleBlack, 7)));
    out.write("panel\\common\\needle_black.bmp", bmp24(needlePicture(104, kNeedleBlack, 6)));
    out.write("panel\\common\\needle_red.bmp", bmp24(needlePicture(104, kNeedleRed, 6)));
    out.write("panel\\common\\needle_small.bmp", bmp24(needlePicture(80, kNeedleBlack, 5)));
    out.write("panel\\common\\needle_small_red.bmp", bmp24(needlePicture(80, kNeedleRed, 5)));
    out.write("panel\\common\\needle_tiny.bmp", bmp24(needlePicture(44, kNeedleBlack, 3)));
    for (const auto& v : vehicles) {
        out.write(v.dir() + "panel.bmp", bmp24(panelPicture(v, false)));
        out.write(v.dir() + "panel2.bmp", bmp24(panelPicture(v, true)));
        out.write(v.dir() + "stopline.bmp", bmp24(stopLinePicture(v)));
        out.write(v.dir() + "plate.bmp", bmp24(platePicture(v)));
        if (v.metafileBadges) {
            out.write(v.dir() + "badge.wmf", placeableWmf(kBadgeW, kBadgeH, badgeDrawing(true)));
            out.write(v.dir() + "badge.emf", enhancedMetafile(kBadgeW, kBadgeH, badgeDrawing(false)));
            // The air lamp reads as every other train's: the same caption in the same pixels.
            for (const auto& l : lampDefs())
                if (std::string_view(l.key) == "[Lamp_Air]")
                    out.write(v.dir() + "lamp_air.wmf",
                              placeableWmf(kLampW, kLampH,
                                           lampDrawing(kLampW, kLampH, std::uint32_t(l.r << 16 | l.g << 8 | l.b),
                                                       lampCaptionShapes(l))));
        }
        for (int i = 0; i < v.powerPictures(); ++i)
            out.write(notchFile(v, 'P', i), bmp24(rv::demo::notchPicture(v, 'P', i)));
        for (int i = 0; i < v.brakePictures(); ++i)
            out.write(notchFile(v, 'B', i), bmp24(rv::demo::notchPicture(v, 'B', i)));
        for (int i = 0; i < v.gearPictures(); ++i)
            out.write(notchFile(v, 'G', i), bmp24(rv::demo::notchPicture(v, 'G', i)));
    }
    const auto signalRows = signalImages();
    for (int i = 0; i < int(signalRows.size()); ++i) out.write(signalRows[std::size_t(i)], bmp24(signalPicture(i)));
    const auto signs = signImages();
    out.write(signs[0], bmp24(gradientBoard(true)));
    out.write(signs[1], bmp24(gradientBoard(false)));
    for (const auto& b : otherImages()) {
        // The board's name is its file name without the folder and the 4-character extension:
        // "a\b\limit45.bmp" gives "limit45". With no backslash, rfind's npos plus one is 0 and the
        // whole name is kept.
        std::string base = b.picture.substr(b.picture.rfind('\\') + 1);
        out.write(b.picture, bmp24(boardPicture(base.substr(0, base.size() - 4))));
    }
    for (const auto& r : routes) {
        Picture card = staffCard(r);
        // The staff card's format follows its file name: a ".jpg" name gets JPEG at quality 92,
        // and any other name gets BMP.
        bool isJpeg = r.staffCard.size() > 4 && r.staffCard.substr(r.staffCard.size() - 4) == ".jpg";
        out.write(r.staffCard, isJpeg ? jpeg(card, 92) : bmp24(card));
        out.write(r.startPicture, bmp24(startPicture(r)));
    }

    say("sounds");
    std::map<std::string, std::string> synthFiles;  // file -> recipe
    std::map<std::string, std::string> spoken;      // file -> text
    for (const auto& v : vehicles) {
        for (const auto& s : driveSounds(v))
            if (!s.file.empty()) synthFiles[s.file] = s.recipe;
        for (const auto& s : motorSounds(v)) synthFiles[s.file] = s.recipe;
    }
    const char* routeRecipes[] = {"melody1", "melody2", "melody3", "melody4", "crossing_bell", "tunnel_rumble",
                                  "passing_train"};
    // Only route sound files matching one of these recipe names under sound\common are
    // synthesised; other soundData entries get no job from this loop.
    for (const auto& r : routes) {
        for (const auto& f : r.soundData)
            for (const char* rec : routeRecipes)
                if (f == std::string("sound\\common\\") + rec + ".wav") synthFiles[f] = rec;
        for (const auto& [file, text] : r.speech) spoken[file] = text;
    }
    for (const auto& clips : {kankoSound1(), kankoSound2()})
        for (const auto& c : clips) {
            if (c.file.empty()) continue;
            // A leading '#' marks a recipe instead of spoken text, so "#x" synthesises recipe "x".
            if (!c.text.empty() && c.text[0] == '#')
                synthFiles[c.file] = c.text.substr(1);
            else
                spoken[c.file] = c.text;
        }
    for (const auto& b : otherImages())
        if (!b.sound.empty()) spoken[b.sound] = b.text;

    std::vector<std::function<void()>> jobs;
    for (const auto& r : routes)
        jobs.push_back([&out, &r] {
            writeVideo(r, out.pathOf("movie\\" + r.dataName + ".avi"));
        });
    // The title menu's opening movie, with its sound.
    const Wave openingSound = synth("opening");
    // Frames at 30 per second, rounded up: a sound of exactly 1.5 s gives 45 frames, and one
    // sample more gives 46. The check after the jobs expects this count.
    const int openingFrames = int((openingSound.size() * 30 + kRate - 1) / kRate);
    jobs.push_back([&out, &routes, &openingSound] {
        writeOpeningMovie(routes.front(), openingSound, kRate, out.pathOf(kOpeningMovie));
    });
    // speak needs a temporary file per call. The numbered names keep parallel speech jobs from
    // clashing.
    const auto scratch = opt.out / ".scratch";
    std::filesystem::create_directories(scratch);
    int n = 0;
    for (const auto& [file, text] : spoken) {
        const auto tmp = scratch / ("speech" + std::to_string(n++) + ".wav");
        // The file name and text are copied into each job, so the job does not depend on the map's
        // entries.
        jobs.push_back([&out, file = file, text = text, tmp] { out.write(file, wav8(toPcm8(speak(text, tmp)))); });
    }
    for (const auto& [file, recipe] : synthFiles)
        jobs.push_back([&out, file = file, recipe = recipe] { out.write(file, wav8(toPcm8(synth(recipe)))); });
    say("videos and speech");
    // Rethrows the first job failure, which leaves the data set without its ".complete" marker.
    runJobs(jobs, opt.threads);
    std::filesystem::remove_all(scratch);

    // The films must hold exactly the frames the route files count on.
    for (const auto& r : routes) {
        VideoInfo info = probeVideo(out.pathOf("movie\\" + r.dataName + ".avi"));
        if (info.frames != r.profile.frames() || info.width != kVideoW || info.height != kVideoH)
            throw std::runtime_error("video of " + r.file + " has " + std::to_string(info.frames) + " frames, the route needs " +
                                     std::to_string(r.profile.frames()));
    }

    const VideoInfo opening = probeVideo(out.pathOf(kOpeningMovie));
    // A soundRate of 0 means the movie came out without its sound track, so it fails this check as
    // well.
    if (opening.frames != openingFrames || opening.width != kMovieW || opening.height != kMovieH ||
        opening.soundRate != kRate)
        throw std::runtime_error("the opening movie has " + std::to_string(opening.frames) + " frames of " +
                                 std::to_string(opening.width) + " x " + std::to_string(opening.height) +
                                 (opening.soundRate ? "" : " and no sound") + ", not " +
                                 std::to_string(openingFrames) + " frames of 320 x 240 with its sound");

    Summary sum;
    // Counted after the scratch folder is removed and before the marker is written, so neither
    // appears in the summary.
    for (const auto& e : std::filesystem::recursive_directory_iterator(opt.out))
        if (e.is_regular_file()) {
            ++sum.files;
            sum.bytes += e.file_size();
        }
    // The marker records which size of data set was built.
    out.write(".complete", opt.size == Size::Full ? "full\n" : "small\n");
    sum.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return sum;
}

}  // namespace rv::demo
