#!/usr/bin/env python3
"""Makes a page of 60 inline pictures, GIF and JPEG in turn, of ordinary
sizes (120x90 to 480x360) and noisy like photographs (ImageMagick's fractal
plasma), each between paragraphs of text:

  pictures_page.py DIR     (writes DIR/pictures.html and DIR/p/NN.gif|jpg)

The pictures are made once; the page is written again each time.
"""
import os
import subprocess
import sys

SIZES = [(120, 90), (160, 120), (200, 150), (240, 180), (320, 240), (400, 300), (480, 360)]
WORDS = ("the of and to in is was for on that with as by at from his her they one all "
         "were there which their said each what when your how about many then them").split()


def text(seed, count):
    return " ".join(WORDS[(seed * 7 + i * 13) % len(WORDS)] for i in range(count)).capitalize() + "."


def main():
    folder = sys.argv[1]
    os.makedirs(os.path.join(folder, "p"), exist_ok=True)
    body = ["<html><head><title>Sixty pictures</title></head><body><h1>Sixty pictures</h1>"]
    for i in range(60):
        width, height = SIZES[i % len(SIZES)]
        name = f"p/{i:02d}.{'gif' if i % 2 == 0 else 'jpg'}"
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            subprocess.run(["convert", "-size", f"{width}x{height}", "-seed", str(i + 1),
                            "plasma:fractal"] + (["-colors", "256"] if name.endswith("gif") else
                                                 ["-quality", "85"]) + [path + ".part." + name[-3:]],
                           check=True)
            os.rename(path + ".part." + name[-3:], path)
        body.append(f"<p>{text(i, 24)}</p>")
        body.append(f'<p><img src="{name}" width={width} height={height} alt="picture {i}"> '
                    f"{text(i + 60, 10)}</p>")
    body.append("</body></html>")
    with open(os.path.join(folder, "pictures.html"), "w") as f:
        f.write("\n".join(body) + "\n")


if __name__ == "__main__":
    main()
