/*
 * make() builds every file in one temporary folder: an extension file for the server certificate,
 * the trusted CA "ca" and the untrusted "other-ca", then a server key and request that "ca" signs.
 * The && chain stops at the first openssl step that fails. startServer() or startPeer() then
 * serves with those files, and ca() loads a CA for ScopedCa to trust. Each openssl run is bounded
 * to 30 seconds.
 */
#pragma once

// A test CA made for the test run, a server certificate it signs (for
// "localhost" and 127.0.0.1), a second CA nobody trusts, and `openssl
// s_server` serving a status page with that certificate; our own TLS peer
// (data/tls_peer.py) serves with it as well.

#include "tests/engine/tq/peerprocess.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>

class TestTls
{
public:
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty(); }

    bool make()
    {
        const QString ext = m_dir.filePath(QStringLiteral("server.ext"));
        QFile file(ext);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        file.close();
        // Order matters: the x509 step signs server.csr with ca.key and reads server.ext, so both
        // CAs and the request come first. The certificates last two days, and the keys carry no
        // passphrase (-nodes), so openssl does not ask for one.
        return makeCa(QStringLiteral("ca")) && makeCa(QStringLiteral("other-ca"))
               && openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                           path("server.key"), "-out", path("server.csr"), "-subj", "/CN=localhost"})
               && openssl({"x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                           "-CAcreateserial", "-out", path("server.pem"), "-days", "2", "-extfile", ext});
    }

    bool startServer()
    {
        // Port 0 lets the system pick a port; the pattern takes it from the ACCEPT line that
        // s_server prints once it listens.
        return m_server.start(QStringLiteral("openssl"),
                              {"s_server", "-accept", "127.0.0.1:0", "-cert", path("server.pem"), "-key",
                               path("server.key"), "-www"},
                              QStringLiteral("^ACCEPT \\S+:(\\d+)"), m_dir.path());
    }

    bool startPeer(PeerProcess &peer) const
    {
        return peer.start(QStringLiteral("python3"),
                          {QStringLiteral(VORNICK_TEST_DATA "/tls_peer.py"), path("server.pem"), path("server.key")});
    }

    // 0 until startServer() has succeeded.
    quint16 port() const { return m_server.port(); }
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // Pass "other-ca.pem" to get the CA that signed nothing here.
    QList<QSslCertificate> ca(const char *name = "ca.pem") const { return QSslCertificate::fromPath(path(name)); }

private:
    bool makeCa(const QString &name)
    {
        return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                        m_dir.filePath(name + ".key"), "-out", m_dir.filePath(name + ".pem"), "-days", "2", "-subj",
                        "/CN=Vornick Test " + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                        "keyUsage=critical,keyCertSign,cRLSign"});
    }

    bool openssl(const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.start(QStandardPaths::findExecutable(QStringLiteral("openssl")), arguments);
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(5000);
            return false;
        }
        // Success needs a normal exit with code 0; a run past 30 seconds is killed and counts as a
        // failure.
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed first: the server is killed before its folder is
    // removed.
    PeerProcess m_server;
};

// Adds CA certificates to the process's default TLS configuration for one scope.
class ScopedCa
{
public:
    explicit ScopedCa(const QList<QSslCertificate> &certificates)
        : m_saved(QSslConfiguration::defaultConfiguration())
    {
        // The saved copy is restored whole at the end of the scope, so nested ScopedCa objects
        // must end in reverse order.
        QSslConfiguration configuration = m_saved;
        configuration.addCaCertificates(certificates);
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    ~ScopedCa() { QSslConfiguration::setDefaultConfiguration(m_saved); }
    ScopedCa(const ScopedCa &) = delete;
    ScopedCa &operator=(const ScopedCa &) = delete;

private:
    QSslConfiguration m_saved;
};

inline QString httpPeerScript()
{
    // VORNICK_TEST_DATA is a string literal defined outside this code, joined to the file name by
    // literal concatenation.
    return QStringLiteral(VORNICK_TEST_DATA "/http_peer.py");
}
