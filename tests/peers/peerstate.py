"""What the peer scripts leave in their state directory: the files they
serve and the ports the tests find them by."""
import argparse
import os


def make_tree(root, files):
    """Writes each {relative path: bytes} under root, folders included."""
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def write_port(state, name, port):
    """STATE/NAME.port, put in place whole: a reader never sees half of it."""
    path = os.path.join(state, name + ".port")
    with open(path + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(path + ".tmp", path)


def state_and_root(root_name, files):
    """Reads --state DIR from the command line and writes the files under
    DIR/ROOT_NAME: (DIR, the root)."""
    p = argparse.ArgumentParser()
    p.add_argument("--state", required=True)
    state = p.parse_args().state
    root = os.path.join(state, root_name)
    make_tree(root, files)
    return state, root
