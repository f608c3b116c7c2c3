"""Update packages signed at test time by the real minisign tool, with a key
pair made for the test (no password)."""
import base64
import os
import subprocess


class Signer:
    def __init__(self, folder, name="release"):
        self.folder = str(folder)
        self.public = os.path.join(self.folder, name + ".pub")
        self.secret = os.path.join(self.folder, name + ".key")
        subprocess.run(["minisign", "-G", "-W", "-f", "-p", self.public, "-s", self.secret],
                       check=True, capture_output=True)

    def pubkey(self):
        """The key in the form the updater is configured with: Base64 of the key file's text."""
        with open(self.public, "rb") as f:
            return base64.b64encode(f.read()).decode()

    def sign(self, body, legacy=False):
        """The text of the signature file that minisign makes for `body`."""
        path = os.path.join(self.folder, "package")
        with open(path, "wb") as f:
            f.write(body)
        args = ["minisign", "-S", "-s", self.secret, "-m", path, "-x", path + ".minisig"]
        subprocess.run(args + (["-l"] if legacy else []), check=True, capture_output=True)
        with open(path + ".minisig") as f:
            return f.read()


def signature_field(signature_text):
    """The signature as a manifest carries it: Base64 of the signature file."""
    return base64.b64encode(signature_text.encode()).decode()
