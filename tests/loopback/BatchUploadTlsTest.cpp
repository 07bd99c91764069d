/*
 * Checks that an upload over TLS succeeds only for a client that has been given the authority
 * behind the service's certificate. openssl writes a throwaway authority and a server certificate
 * into a temporary directory, and the shared local service starts with the server pair. The same
 * short recording is then uploaded twice over one network thread, first with the authority and
 * then without it. The service's request records carry over from the first upload to the second,
 * so the order of the two matters.
 */
#include "LoopbackSupport.h"

#include "client/KivoAPI.h"
#include "client/WAV.h"
#include "platform/linux/network/QtHttpClient.h"

#include <QSslCertificate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
#include <future>

using namespace velmora;

namespace {

// A certificate authority of the test's own and a certificate for 127.0.0.1 signed by it,
// made fresh with openssl for this run.
struct TestCertificates {
    // Removes the directory with everything in it when destroyed, so this object has to outlive
    // every use of the paths below.
    QTemporaryDir dir;
    std::string caPath, certPath, keyPath;

    std::string path(const char* name) const { return dir.filePath(QString::fromLatin1(name)).toStdString(); }

    // Spawned directly (no shell, no Qt process machinery, which the thread sanitizer cannot
    // follow) with its output discarded.
    static bool openssl(std::vector<std::string> arguments)
    {
        // By convention argv[0] is the program's own name, which puts the subcommand ("req" or
        // "x509") at index 1, where the failure message picks it up.
        arguments.insert(arguments.begin(), "openssl");
        std::vector<char*> argv;
        // The pointers lead into the strings of `arguments`, so that vector must not change
        // between here and the spawn.
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        // The spawned program finds the end of its arguments by this null pointer.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        int status = -1;
        // posix_spawnp looks openssl up in PATH and returns an error number, not -1, so anything
        // but 0 means there is no child to wait for.
        const bool spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        // The order matters: without a child waitpid is skipped, and the exit status is read only
        // once the child is known to have exited by itself. A child ended by a signal counts as a
        // failure too.
        if (!spawned || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ADD_FAILURE() << "openssl " << arguments[1] << " failed";
            return false;
        }
        return true;
    }

    // Makes the files in three steps, each needing the one before: a self-signed authority, a key
    // with a signing request for the server, and the server certificate signed by the authority.
    // The && chain stops at the first failure.
    bool make()
    {
        caPath = path("ca.pem");
        certPath = path("server.pem");
        keyPath = path("server.key");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before openssl reads it. The address is listed as subjectAltName because the
        // client connects to an IP address, not to a host name.
        std::ofstream(path("server.ext")) << "basicConstraints=CA:FALSE\n"
                                             "keyUsage=digitalSignature,keyEncipherment\n"
                                             "extendedKeyUsage=serverAuth\n"
                                             "subjectAltName=IP:127.0.0.1\n";
        auto q = [](const std::string& text) { return text; };
        // With -nodes the keys are written unencrypted, so no step stops to ask for a passphrase.
        return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", q(path("ca.key")), "-out", q(caPath), "-days", "2", "-subj",
                        "/CN=Velmora loopback test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                        "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
               openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", q(keyPath), "-out", q(path("server.csr")), "-subj", "/CN=127.0.0.1"}) &&
               openssl({"x509", "-req", "-in", q(path("server.csr")), "-CA", q(caPath), "-CAkey",
                        q(path("ca.key")), "-CAcreateserial", "-out", q(certPath), "-days", "2", "-extfile",
                        q(path("server.ext"))});
    }
};

// Turns the callback into a plain return value. The calling thread blocks without running its
// event loop, so the result has to be delivered from another thread.
Result<std::string> transcribe(platform::HttpClient& http)
{
    std::promise<Result<std::string>> promise;
    KivoAPI::transcribe(http, WAV::make(std::string(16000, '\0'), 16000), "kv_tls", false, "auto",
                        [&](Result<std::string> result) { promise.set_value(std::move(result)); });
    auto future = promise.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return future.get();
}

} // namespace

TEST(BatchUploadTls, VerifiedAgainstTheTestAuthorityOnlyWhereItIsTrusted)
{
    loopback::app();
    TestCertificates certificates;
    ASSERT_TRUE(certificates.dir.isValid());
    ASSERT_TRUE(certificates.make());

    // These options count only in the call that starts the shared service, so no earlier call in
    // this process may have started it without TLS.
    localservice::ServiceOptions options;
    options.tlsCertificatePath = certificates.certPath;
    options.tlsKeyPath = certificates.keyPath;
    auto& service = loopback::sharedService(options);
    ASSERT_EQ(KivoAPI::restURL().substr(0, 8), "https://");
    localservice::ServiceScript script;
    script.transcript = "по защищённому каналу";
    service.setScript(script);

    auto network = std::make_shared<linux_backend::NetworkThread>();
    const auto authority = QSslCertificate::fromPath(QString::fromStdString(certificates.caPath));
    // fromPath gives an empty list when it can read no certificate, which would turn the first
    // client into a second untrusting one.
    ASSERT_EQ(authority.size(), 1);

    {
        linux_backend::QtHttpClient trusting(network, authority);
        auto result = transcribe(trusting);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << std::get<Error>(result).description();
        EXPECT_EQ(std::get<std::string>(result), "по защищённому каналу");
        ASSERT_EQ(service.records().requests.size(), 1u);
        EXPECT_EQ(service.records().requests[0].parts.size(), 2u);
    }
    {
        // Without the authority the same service is a stranger: the handshake fails and
        // nothing reaches it.
        linux_backend::QtHttpClient ordinary(network);
        auto result = transcribe(ordinary);
        ASSERT_TRUE(std::holds_alternative<Error>(result));
        const auto& error = std::get<Error>(result);
        EXPECT_FALSE(error.isKivo());
        EXPECT_EQ(error.platformError()->code, 6); // the TLS handshake failed
        // Still the single request of the first upload: a second one would make this 2.
        EXPECT_EQ(service.records().requests.size(), 1u);
    }
}
