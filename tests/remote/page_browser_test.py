#!/usr/bin/env python3
"""The remote control's page in a real browser (headless Chromium driven by Selenium) against a
real player: it shows the playing title and cover, a tap on Next changes the player's track within
a second, and a search finds a row and plays it. The player runs in a fresh program folder with the
option on; everything talks over 127.0.0.1 only.

usage: page_browser_test.py PLAYER FIXTURE_DIR
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

CODE = "br0ws3rt3stc0de12345"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def api(port, method, path, body=None):
    request = urllib.request.Request(
        f"http://127.0.0.1:{port}/api/{path}", method=method,
        data=None if body is None else json.dumps(body).encode(),
        headers={"Authorization": "Bearer " + CODE, "Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=5) as response:
        data = response.read()
        return json.loads(data) if data else None


def wait(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if predicate():
                return
        except (OSError, urllib.error.URLError, ValueError):
            pass
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def main():
    player_binary, fixtures = sys.argv[1], sys.argv[2]
    home = tempfile.mkdtemp(prefix="vorn-remote-page-")
    music = os.path.join(home, "music")
    os.mkdir(music)
    # Rows show file names without extension: three names that differ.
    names = {"tone.mp3": "alpha.mp3", "tone.ogg": "bravo.ogg", "tone.flac": "charlie.flac"}
    for name, copy in names.items():
        shutil.copy(os.path.join(fixtures, name), os.path.join(music, copy))
    # A folder picture: the cover of every entry of this folder.
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "color=c=red:s=64x64", "-frames:v", "1", os.path.join(music, "cover.jpg")], check=True)
    playlist = os.path.join(home, "list.m3u")
    with open(playlist, "w") as f:
        f.write("\n".join(os.path.join(music, n) for n in names.values()) + "\n")
    port = free_port()
    with open(os.path.join(home, "settings.ini"), "w") as f:
        f.write("[settings]\r\nDonationMsg=0\r\nMode=4\r\n"
                f"[RemoteControl]\r\nEnabled=1\r\nPort={port}\r\nCode={CODE}\r\n")

    env = dict(os.environ, VORNPLAYER_HOME=home, SDL_AUDIODRIVER="dummy")
    player = subprocess.Popen([player_binary, playlist], env=env)
    driver = None
    try:
        wait(lambda: api(port, "GET", "state") is not None, 30, "the player's server")
        wait(lambda: api(port, "GET", "playlist")["total"] == 3, 10, "the playlist")
        api(port, "POST", "play")
        wait(lambda: api(port, "GET", "state")["phase"] == "playing", 10, "playback")

        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                    "--window-size=412,915"):
            options.add_argument(arg)
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        driver.get(f"http://127.0.0.1:{port}/?code={CODE}")
        # The page redraws its lists as events arrive: an element found a moment ago may be
        # gone when it is read, so such a look is simply taken again.
        page = WebDriverWait(driver, 10, ignored_exceptions=[StaleElementReferenceException])

        # The code left the address bar and stays in the page's storage.
        page.until(lambda d: "code=" not in d.current_url)
        assert driver.execute_script("return localStorage.getItem('vornRemoteCode')") == CODE

        # Now playing: the title from the tags and the folder's cover, fetched with the code.
        page.until(lambda d: d.find_element(By.ID, "title").text == "Tone Title")
        page.until(lambda d: d.find_element(By.ID, "cover").is_displayed())
        assert driver.find_element(By.ID, "cover").get_attribute("src").startswith("blob:")
        page.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#rows li")) == 3)

        # A tap on Next changes the player's track within a second.
        before = api(port, "GET", "state")["id"]
        driver.find_element(By.ID, "next").click()
        tapped = time.monotonic()
        try:
            wait(lambda: api(port, "GET", "state")["id"] != before, 1.0, "the track to change after Next")
        except AssertionError:
            print("page status:", driver.find_element(By.ID, "status").text, file=sys.stderr)
            print("requests:", driver.execute_script(
                "return performance.getEntriesByType('resource').map(e => e.name + ' ' + Math.round(e.startTime) + ' ' + Math.round(e.duration))"),
                file=sys.stderr)
            print("now:", driver.execute_script("return performance.now()"), file=sys.stderr)
            try:
                wait(lambda: api(port, "GET", "state")["id"] != before, 10, "the late change")
                print("changed after", time.monotonic() - tapped, file=sys.stderr)
            except AssertionError:
                print("never changed", file=sys.stderr)
            for entry in driver.get_log("browser"):
                print("browser:", entry, file=sys.stderr)
            raise
        print(f"Next reached the player after {1000 * (time.monotonic() - tapped):.0f} ms")

        # A search finds a row; a tap on it plays it.
        search = driver.find_element(By.ID, "search")
        search.send_keys("CHAR")
        page.until(lambda d: [e.text for e in d.find_elements(By.CSS_SELECTOR, "#rows li .text")] == ["charlie"])
        page.until(lambda d: d.find_element(By.CSS_SELECTOR, "#rows li .text").click() or True)
        wait(lambda: api(port, "GET", "state")["text"] == "charlie", 5, "the found row to play")
        page.until(lambda d: d.find_element(By.CSS_SELECTOR, "#rows li").get_attribute("class") == "current")

        # Nothing the page showed was inserted as markup.
        assert not driver.execute_script("return document.querySelector('#rows script, #title *')")
        print("remote page: ok")
        return 0
    finally:
        if driver:
            driver.quit()
        player.terminate()
        try:
            player.wait(15)
        except subprocess.TimeoutExpired:
            player.kill()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
