#!/usr/bin/python3
"""SMTP server for the mail tests, on 127.0.0.1 only (run with /usr/bin/python3).

Prints "PORT <n>" on stdout once it listens. Accepts the login --user/--password, in
Windows-1252, through AUTH (LOGIN or PLAIN) without TLS. With --auth none it offers no AUTH
(until STARTTLS, when it offers STARTTLS), with --auth plain only PLAIN. Records in the
--out folder:
  auth.jsonl      one line per AUTH attempt: mechanism, login, the bytes of login and
                  password in hexadecimal, and whether it succeeded
  commands.jsonl  one line per SMTP command verb received (never its arguments)
  mail-N.json     each accepted message: envelope, raw content, login, TLS in use
With --tls-cert/--tls-key the server offers STARTTLS. With --never-answer-mail it
greets and answers EHLO, but never answers MAIL: the session stalls there.
"""

import argparse
import asyncio
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Recorder:
    def __init__(self, folder, user, password):
        self.folder = folder
        self.user = user.encode("cp1252")
        self.password = password.encode("cp1252")
        self.count = 0

    def append(self, name, entry):
        with open(os.path.join(self.folder, name), "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and \
            auth_data.login == self.user and auth_data.password == self.password
        entry = {"mechanism": mechanism, "success": ok}
        if isinstance(auth_data, LoginPassword):
            entry["login"] = auth_data.login.decode("cp1252", errors="replace")
            entry["login_hex"] = auth_data.login.hex()
            entry["password_hex"] = auth_data.password.hex()
        self.append("auth.jsonl", entry)
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        entry = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "content": envelope.original_content.decode("utf-8", errors="replace"),
            "login": session.auth_data.login.decode("cp1252", errors="replace")
            if session.authenticated else None,
            "tls": session.ssl is not None,
        }
        path = os.path.join(self.folder, f"mail-{self.count}.json")
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(entry, f)
        os.replace(path + ".tmp", path)
        return "250 OK"


class RecordingSMTP(SMTP):
    never_answer_mail = False

    def _record_command(self, verb):
        self.event_handler.append("commands.jsonl", {"verb": verb})

    async def smtp_EHLO(self, arg):
        self._record_command("EHLO")
        return await super().smtp_EHLO(arg)

    async def smtp_HELO(self, arg):
        self._record_command("HELO")
        return await super().smtp_HELO(arg)

    async def smtp_AUTH(self, arg):
        self._record_command("AUTH")
        return await super().smtp_AUTH(arg)

    async def smtp_STARTTLS(self, arg):
        self._record_command("STARTTLS")
        return await super().smtp_STARTTLS(arg)

    async def smtp_MAIL(self, arg):
        self._record_command("MAIL")
        if self.never_answer_mail:
            await asyncio.Event().wait()
        return await super().smtp_MAIL(arg)

    async def smtp_QUIT(self, arg):
        self._record_command("QUIT")
        return await super().smtp_QUIT(arg)


async def serve(args):
    recorder = Recorder(args.out, args.user, args.password)
    tls_context = None
    if args.tls_cert:
        tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls_context.load_cert_chain(args.tls_cert, args.tls_key)

    def factory():
        smtp = RecordingSMTP(recorder, hostname="smtp.test", authenticator=recorder.authenticate,
                             auth_require_tls=args.auth == "none", tls_context=tls_context,
                             auth_exclude_mechanism=["LOGIN"] if args.auth == "plain" else None)
        smtp.never_answer_mail = args.never_answer_mail
        return smtp

    loop = asyncio.get_running_loop()
    server = await loop.create_server(factory, "127.0.0.1", 0)
    print(f"PORT {server.sockets[0].getsockname()[1]}", flush=True)
    async with server:
        await server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--never-answer-mail", action="store_true")
    parser.add_argument("--auth", choices=["any", "none", "plain"], default="any")
    args = parser.parse_args()
    try:
        asyncio.run(serve(args))
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
