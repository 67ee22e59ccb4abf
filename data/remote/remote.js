// The remote control page. Talks only to the player that served it: the JSON API with the access
// code in the Authorization header, and the event stream (a WebSocket whose first message carries
// the code). Texts from tags and streams are outside input: they are only ever set as textContent.
'use strict';

(() => {
  const PAGE_ROWS = 100;
  const $ = (id) => document.getElementById(id);
  let code = '';
  let state = null;
  let stateAt = 0; // performance.now() when state arrived, to move the position between messages
  let coverFor = null; // entry id whose cover is shown
  let coverUrl = null;
  let rowsOffset = 0, rowsTotal = -1, rowsLoading = false, rowsVersion = null;
  let searchText = '', searchTimer = 0;
  let seeking = false, volumeHeld = false;
  let socket = null, socketDelay = 500;

  // ---- the code ----------------------------------------------------------------------------
  // Taken from ?code= on first load, kept in localStorage, and removed from the address bar so
  // it stays out of the history and of screenshots.
  function takeCode() {
    const url = new URL(location.href);
    const given = url.searchParams.get('code');
    if (given) {
      localStorage.setItem('vornRemoteCode', given);
      url.searchParams.delete('code');
      history.replaceState(null, '', url.pathname + url.search + url.hash);
    }
    code = localStorage.getItem('vornRemoteCode') || '';
  }

  function askForCode(message) {
    code = '';
    localStorage.removeItem('vornRemoteCode');
    if (socket) socket.close();
    $('player').hidden = true;
    $('login').hidden = false;
    $('login-message').textContent = message || '';
    $('code-input').focus();
  }

  // ---- the API ----------------------------------------------------------------------------
  async function api(method, path, body) {
    const init = { method, headers: { Authorization: 'Bearer ' + code }, cache: 'no-store' };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    const response = await fetch('/api/' + path, init);
    if (response.status === 401) {
      askForCode('The access code is not (or no longer) valid.');
      throw new Error('unauthorized');
    }
    if (response.status === 429) {
      $('login-message').textContent = 'Too many wrong codes; wait a minute.';
      throw new Error('rate limited');
    }
    if (response.status === 409) {
      // The entry left the list meanwhile: the list is read again.
      reloadRows();
      return null;
    }
    if (!response.ok) throw new Error(path + ': ' + response.status);
    if (response.status === 204) return null;
    return response;
  }

  const command = (path, body) => api('POST', path, body).catch(showError);

  function showError(error) {
    if (error && error.message !== 'unauthorized') $('status').textContent = String(error.message || error);
  }

  // ---- now playing ------------------------------------------------------------------------
  function timeText(seconds) {
    if (!(seconds >= 0)) return '–';
    const s = Math.floor(seconds);
    const h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), r = s % 60;
    const mm = h ? String(m).padStart(2, '0') : String(m);
    return (h ? h + ':' : '') + mm + ':' + String(r).padStart(2, '0');
  }

  function position() {
    if (!state) return 0;
    let p = state.position;
    if (state.phase === 'playing') p += (performance.now() - stateAt) / 1000;
    return state.length > 0 ? Math.min(p, state.length) : p;
  }

  function showState(next) {
    state = next;
    stateAt = performance.now();
    $('title').textContent = state.title || state.text || '';
    $('artist').textContent = [state.artist, state.album].filter(Boolean).join(' — ');
    document.title = (state.title || state.text || 'Vorn Player');
    const playing = state.phase === 'playing' || state.phase === 'opening';
    $('playpause').textContent = playing ? '⏸' : '▶';
    $('playpause').setAttribute('aria-label', playing ? 'Pause' : 'Play');
    if (!volumeHeld) $('volume').value = state.volume;
    if (state.mode !== 'none') $('mode').value = state.mode;
    $('seek').max = state.length > 0 ? Math.floor(state.length) : 0;
    $('seek').disabled = !(state.length > 0);
    $('length').textContent = state.length > 0 ? timeText(state.length) : '';
    $('status').textContent = state.phase === 'stalled' || state.phase === 'reconnecting' ? state.phase + '…' : '';
    tick();
    showCover();
    markCurrent();
  }

  function tick() {
    if (!state || seeking) return;
    const p = position();
    $('position').textContent = timeText(p);
    if (state.length > 0) $('seek').value = Math.floor(p);
  }

  // Covers are fetched with the code and shown from a blob: an <img src> would need the code in
  // the address.
  async function showCover() {
    const id = state && state.cover ? state.id : null;
    if (id === coverFor) return;
    coverFor = id;
    if (coverUrl) URL.revokeObjectURL(coverUrl);
    coverUrl = null;
    $('cover').hidden = true;
    $('cover-none').hidden = false;
    if (!id) return;
    try {
      const response = await api('GET', 'cover/' + id);
      if (!response || coverFor !== id) return;
      coverUrl = URL.createObjectURL(await response.blob());
      $('cover').src = coverUrl;
      $('cover').hidden = false;
      $('cover-none').hidden = true;
    } catch (error) { /* no cover: the note shows */ }
  }

  // ---- the playlist -------------------------------------------------------------------------
  function rowElement(row) {
    const li = document.createElement('li');
    li.dataset.id = row.id;
    const text = document.createElement('button');
    text.className = 'text';
    text.textContent = row.text;
    text.addEventListener('click', () => command('entries/' + row.id + '/play'));
    const queue = document.createElement('button');
    queue.className = 'queue';
    queue.textContent = '+';
    queue.title = 'Queue';
    queue.setAttribute('aria-label', 'Queue');
    queue.addEventListener('click', () => command('entries/' + row.id + '/queue'));
    li.append(text, queue);
    if (state && state.id === row.id) li.classList.add('current');
    return li;
  }

  function markCurrent() {
    for (const li of $('rows').querySelectorAll('li.current')) li.classList.remove('current');
    if (!state || !state.id) return;
    const li = $('rows').querySelector('li[data-id="' + CSS.escape(state.id) + '"]');
    if (li) li.classList.add('current');
  }

  async function loadMoreRows() {
    if (rowsLoading || searchText || (rowsTotal >= 0 && rowsOffset >= rowsTotal)) return;
    rowsLoading = true;
    try {
      const response = await api('GET', 'playlist?offset=' + rowsOffset + '&limit=' + PAGE_ROWS);
      const page = await response.json();
      if (searchText) return;
      if (rowsVersion !== null && page.version !== rowsVersion && rowsOffset > 0) {
        // The list changed between two pages: start again rather than show a torn list.
        rowsLoading = false;
        reloadRows();
        return;
      }
      rowsVersion = page.version;
      rowsTotal = page.total;
      const items = page.rows.map(rowElement);
      $('rows').append(...items);
      rowsOffset += page.rows.length;
    } catch (error) {
      showError(error);
    } finally {
      rowsLoading = false;
    }
    if (moreVisible()) loadMoreRows();
  }

  function reloadRows() {
    rowsOffset = 0;
    rowsTotal = -1;
    rowsVersion = null;
    $('rows').replaceChildren();
    if (searchText) runSearch();
    else loadMoreRows();
  }

  async function runSearch() {
    const text = searchText;
    try {
      const response = await api('GET', 'search?q=' + encodeURIComponent(text));
      const result = await response.json();
      if (text !== searchText) return;
      $('rows').replaceChildren(...result.rows.map(rowElement));
    } catch (error) { showError(error); }
  }

  function moreVisible() {
    const r = $('more').getBoundingClientRect();
    return r.top < window.innerHeight + 400;
  }

  // ---- the event stream ---------------------------------------------------------------------
  function connect() {
    if (!code) return;
    const ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/api/events');
    socket = ws;
    ws.addEventListener('open', () => {
      ws.send(JSON.stringify({ code }));
      socketDelay = 500;
    });
    ws.addEventListener('message', (event) => {
      let message;
      try { message = JSON.parse(event.data); } catch (e) { return; }
      if (message.type === 'state') showState(message);
      else if (message.type === 'playlist' && message.version !== rowsVersion) reloadRows();
    });
    ws.addEventListener('close', (event) => {
      if (socket !== ws) return;
      socket = null;
      if (!code) return;
      // Closed for its code (renewed or wrong): ask the API, which tells a wrong code apart.
      if (event.code === 1008) {
        api('GET', 'state').then(async (r) => { if (r) { showState(await r.json()); setTimeout(connect, socketDelay); } })
          .catch(showError);
        return;
      }
      setTimeout(connect, socketDelay);
      socketDelay = Math.min(socketDelay * 2, 10000);
    });
  }

  // ---- start --------------------------------------------------------------------------------
  async function start() {
    $('login').hidden = true;
    $('player').hidden = false;
    try {
      const response = await api('GET', 'state');
      showState(await response.json());
    } catch (error) {
      showError(error);
      return;
    }
    reloadRows();
    connect();
  }

  function wire() {
    $('login').addEventListener('submit', (event) => {
      event.preventDefault();
      code = $('code-input').value.trim();
      if (!code) return;
      localStorage.setItem('vornRemoteCode', code);
      $('code-input').value = '';
      start();
    });
    $('playpause').addEventListener('click', () =>
      command(state && (state.phase === 'playing' || state.phase === 'opening') ? 'pause' : 'play'));
    $('next').addEventListener('click', () => command('next'));
    $('previous').addEventListener('click', () => command('previous'));
    $('stop').addEventListener('click', () => command('stop'));
    $('seek').addEventListener('input', () => { seeking = true; $('position').textContent = timeText(Number($('seek').value)); });
    $('seek').addEventListener('change', () => { seeking = false; command('seek', { seconds: Number($('seek').value) }); });
    $('volume').addEventListener('input', () => { volumeHeld = true; });
    $('volume').addEventListener('change', () => { volumeHeld = false; command('volume', { volume: Number($('volume').value) }); });
    $('mode').addEventListener('change', () => command('mode', { mode: $('mode').value }));
    $('search').addEventListener('input', () => {
      clearTimeout(searchTimer);
      searchTimer = setTimeout(() => {
        searchText = $('search').value.trim();
        reloadRows();
      }, 200);
    });
    new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) loadMoreRows();
    }, { rootMargin: '400px' }).observe($('more'));
    setInterval(tick, 500);
  }

  wire();
  takeCode();
  if (code) start();
  else askForCode('');
})();
