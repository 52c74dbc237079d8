#include "platform/Sound.h"

#include "platform/Log.h"
#include "platform/OutputFile.h"
#include "platform/PrivateDir.h"

#include "assets/Assets.h"

#include <QFile>
#include <QFileInfo>

#include <canberra.h>
#include <dlfcn.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qvol {

namespace {

constexpr size_t kMaxQueued = 4;

// Never destroyed: the player thread waits on it until the process ends,
// and a condition variable must not be torn down under a waiting thread.
struct Player {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<QString> queue;
    bool workerStarted = false;
    std::function<void(const QString &)> hook;
};
Player &P()
{
    static Player *player = new Player;
    return *player;
}

// Writes the embedded sound to its cache file once; empty when there is no
// such sound or it cannot be written.
QString EnsureSoundFile(const QString &assetName)
{
    const QString path = SoundCacheFile(assetName);
    const QByteArray wav = LoadAsset(assetName);
    if (path.isEmpty() || wav.isEmpty())
        return QString();
    const QFileInfo existing(path);
    if (existing.isFile() && existing.size() == wav.size())
        return path;
    if (MakePrivateDirs(existing.path()) != 0)
        return QString();
    if (const OutputError error = WriteOutputFile(path, wav)) {
        qCWarning(lcQvol) << "sound file" << path << "not written:" << OutputErrorLogText(error);
        return QString();
    }
    return path;
}

// libcanberra and the libraries it brings (vorbis, ogg, tdb, ltdl) are
// loaded with the first sound rather than at start: most runs play none.
struct Canberra {
    int (*create)(ca_context **) = nullptr;
    int (*changeProps)(ca_context *, ...) = nullptr;
    int (*play)(ca_context *, uint32_t, ...) = nullptr;

    bool Load()
    {
        if (create)
            return true;
        void *lib = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            qCWarning(lcQvol, "sound: %s", ::dlerror());
            return false;
        }
        create = reinterpret_cast<decltype(create)>(::dlsym(lib, "ca_context_create"));
        changeProps = reinterpret_cast<decltype(changeProps)>(::dlsym(lib, "ca_context_change_props"));
        play = reinterpret_cast<decltype(play)>(::dlsym(lib, "ca_context_play"));
        if (create && changeProps && play)
            return true; // the library stays loaded for the life of the process
        qCWarning(lcQvol, "sound: libcanberra.so.0 lacks the functions it is used for");
        create = nullptr;
        ::dlclose(lib);
        return false;
    }
};

void Worker()
{
    Canberra canberra;
    bool failedToLoad = false;
    ca_context *context = nullptr;
    for (;;) {
        QString name;
        {
            std::unique_lock<std::mutex> lock(P().mutex);
            P().wake.wait(lock, [] { return !P().queue.empty(); });
            name = P().queue.front();
            P().queue.pop_front();
        }
        const QString path = EnsureSoundFile(name);
        if (path.isEmpty())
            continue;
        if (!context) {
            // Reported once; without the library the program goes on silent.
            if (failedToLoad || !canberra.Load()) {
                failedToLoad = true;
                continue;
            }
            if (canberra.create(&context) != CA_SUCCESS) {
                context = nullptr;
                continue;
            }
            canberra.changeProps(context, CA_PROP_APPLICATION_NAME, "Quorvane Ostrelink", nullptr);
        }
        // Starts the sound and returns; errors (no device) stay silent.
        canberra.play(context, 0, CA_PROP_MEDIA_FILENAME, QFile::encodeName(path).constData(),
                      CA_PROP_CANBERRA_CACHE_CONTROL, "never", nullptr);
    }
}

} // namespace

QString SoundCacheFile(const QString &assetName)
{
    QString problem;
    const QString runtime = UserRuntimeDir(&problem);
    if (!problem.isEmpty())
        return QString();
    QString safe = assetName;
    for (QChar &c : safe)
        if (!(c.isLetterOrNumber() || c == u'_'))
            c = u'_';
    return runtime + QStringLiteral("/quorvane-ostrelink/sounds/") + safe + QStringLiteral(".wav");
}

void SetSoundHook(std::function<void(const QString &)> hook)
{
    std::lock_guard<std::mutex> lock(P().mutex);
    P().hook = std::move(hook);
}

void PlaySoundAsync(const QString &assetName)
{
    std::function<void(const QString &)> hook;
    {
        std::lock_guard<std::mutex> lock(P().mutex);
        hook = P().hook;
        if (!hook) {
            if (P().queue.size() >= kMaxQueued)
                return;
            P().queue.push_back(assetName);
            if (!P().workerStarted) {
                try {
                    std::thread(Worker).detach();
                    P().workerStarted = true;
                } catch (const std::system_error &e) {
                    qCWarning(lcQvol) << "sound: no thread to play on:" << e.what();
                    P().queue.clear();
                    return;
                }
            }
        }
    }
    if (hook) {
        hook(assetName);
        return;
    }
    P().wake.notify_one();
}

} // namespace qvol
