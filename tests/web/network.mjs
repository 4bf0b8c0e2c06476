// The network between the pages and the relays, as the fault tests break it: a TCP proxy of
// our own that can go silent as a dead network does, a WebSocket client in node that speaks
// the two-screen messages (for visitors faster than a page), nginx in front of two relays as
// the README's sample has it, and the loopback's established connections to a port.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { NetConst } from './relay.mjs';

// ---- a TCP proxy ----

// Listens on a free port of the loopback and forwards every connection to target (a port of
// the loopback) both ways. cut() makes the connections open now go silent: nothing more is
// forwarded either way and neither side is closed or told, as when a network drops without a
// word; connections made after it are forwarded again. hold(true) refuses new connections
// (closed as they come, as an unreachable network fails them) until hold(false). reset()
// closes every connection open now at both ends.
export async function startProxy(target) {
  const pairs = new Set();
  let holding = false;
  const server = net.createServer((client) => {
    if (holding) {
      client.destroy();
      return;
    }
    const upstream = net.connect(target, '127.0.0.1');
    const pair = { client, upstream, silent: false };
    pairs.add(pair);
    const forward = (from, to) => {
      from.on('data', (chunk) => {
        if (!pair.silent) to.write(chunk);
      });
      from.on('end', () => {
        if (!pair.silent) to.end();
      });
      from.on('error', () => {});
      from.on('close', () => {
        if (!pair.silent) to.destroy();
        if (client.destroyed && upstream.destroyed) pairs.delete(pair);
      });
    };
    forward(client, upstream);
    forward(upstream, client);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;
  return {
    port,
    url: `http://127.0.0.1:${port}/`,
    // The number of connections gone silent.
    cut() {
      let n = 0;
      for (const pair of pairs) {
        if (!pair.silent) ++n;
        pair.silent = true;
      }
      return n;
    },
    hold(on) { holding = on; },
    reset() {
      for (const { client, upstream } of pairs) {
        client.destroy();
        upstream.destroy();
      }
    },
    async close() {
      for (const { client, upstream } of pairs) {
        client.destroy();
        upstream.destroy();
      }
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// ---- a WebSocket client ----

const kGuid = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

// A WebSocket to url's host and path, from localAddress if given (any 127.x.y.z is this machine:
// a visitor of its own address). Resolves once the server accepted the upgrade; rejects if it
// did not (with the status line) or the connection failed. The client answers the server's
// pings; messages are binary, kept in order in `messages` and handed to `onMessage`; `closed`
// resolves with the close code the server sent (1006 when the connection ended without one).
export function openSocket(url, { localAddress, timeout = 10000 } = {}) {
  const { hostname, port, pathname, search } = new URL(url);
  const key = crypto.randomBytes(16).toString('base64');
  const socket = net.connect({ host: hostname, port: Number(port), localAddress });
  socket.setNoDelay(true);
  let closeCode = null;
  let resolveClosed;
  const closed = new Promise((resolve) => { resolveClosed = resolve; });
  const client = {
    messages: [],
    onMessage: null,
    closed,
    get open() { return closeCode === null && !socket.destroyed; },
    send(bytes) { frame(0x2, Buffer.from(bytes)); },
    close(code = 1000) {
      if (socket.destroyed) return;
      const body = Buffer.alloc(2);
      body.writeUInt16BE(code);
      frame(0x8, body);
      socket.end();
    },
    destroy() { socket.destroy(); },
  };
  const frame = (opcode, payload) => {
    if (socket.destroyed || !socket.writable) return;
    const mask = crypto.randomBytes(4);
    let head;
    if (payload.length < 126) {
      head = Buffer.from([0x80 | opcode, 0x80 | payload.length]);
    } else if (payload.length < 65536) {
      head = Buffer.alloc(4);
      head[0] = 0x80 | opcode;
      head[1] = 0x80 | 126;
      head.writeUInt16BE(payload.length, 2);
    } else {
      head = Buffer.alloc(10);
      head[0] = 0x80 | opcode;
      head[1] = 0x80 | 127;
      head.writeBigUInt64BE(BigInt(payload.length), 2);
    }
    const masked = Buffer.alloc(payload.length);
    for (let i = 0; i < payload.length; ++i) masked[i] = payload[i] ^ mask[i & 3];
    socket.write(Buffer.concat([head, mask, masked]));
  };
  const finish = (code) => {
    if (closeCode === null) closeCode = code;
    resolveClosed(closeCode);
  };

  let buffer = Buffer.alloc(0);
  let upgraded = false;
  let fragments = [];
  const frames = () => {
    for (;;) {
      if (buffer.length < 2) return;
      const opcode = buffer[0] & 0x0f;
      const fin = (buffer[0] & 0x80) !== 0;
      let length = buffer[1] & 0x7f;
      let at = 2;
      if (length === 126) {
        if (buffer.length < 4) return;
        length = buffer.readUInt16BE(2);
        at = 4;
      } else if (length === 127) {
        if (buffer.length < 10) return;
        length = Number(buffer.readBigUInt64BE(2));
        at = 10;
      }
      if (buffer.length < at + length) return;
      const payload = buffer.subarray(at, at + length);
      buffer = buffer.subarray(at + length);
      if (opcode === 0x9) {
        frame(0xa, Buffer.from(payload));
      } else if (opcode === 0x8) {
        finish(payload.length >= 2 ? payload.readUInt16BE(0) : 1005);
        if (socket.writable) frame(0x8, Buffer.from(payload.subarray(0, 2)));
        socket.end();
      } else if (opcode === 0x2 || opcode === 0x0) {
        fragments.push(Buffer.from(payload));
        if (fin) {
          const message = Buffer.concat(fragments);
          fragments = [];
          client.messages.push(message);
          if (client.onMessage) client.onMessage(message);
        }
      }
    }
  };
  return new Promise((resolve, reject) => {
    const late = setTimeout(() => {
      socket.destroy();
      reject(new Error(`no answer to the upgrade of ${url}`));
    }, timeout);
    socket.on('connect', () => {
      socket.write(`GET ${pathname}${search} HTTP/1.1\r\nHost: ${hostname}:${port}\r\n` +
        'Upgrade: websocket\r\nConnection: Upgrade\r\n' +
        `Sec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n\r\n`);
    });
    socket.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      if (!upgraded) {
        const end = buffer.indexOf('\r\n\r\n');
        if (end < 0) return;
        const head = buffer.subarray(0, end).toString('latin1');
        buffer = buffer.subarray(end + 4);
        const accept = crypto.createHash('sha1').update(key + kGuid).digest('base64');
        if (!/^HTTP\/1\.1 101 /.test(head) || !head.includes(`Sec-WebSocket-Accept: ${accept}`)) {
          clearTimeout(late);
          socket.destroy();
          reject(new Error(`upgrade refused: ${head.split('\r\n')[0]}`));
          return;
        }
        upgraded = true;
        clearTimeout(late);
        resolve(client);
      }
      frames();
    });
    socket.on('error', (error) => {
      if (!upgraded) {
        clearTimeout(late);
        reject(error);
      }
    });
    socket.on('close', () => finish(1006));
  });
}

// ---- the two-screen messages a visitor sends and reads (src/net/message.h) ----

export function header(version, type, payloadBytes) {
  const h = Buffer.alloc(8);
  h[0] = version;
  h[1] = type;
  h.writeUInt32LE(payloadBytes, 4);
  return h;
}

// A hello: the token, the seat key (16 bytes, or none), the host's guestSeated flag.
export function encodeHello(token, seat = null, guestSeated = false) {
  const t = Buffer.from(token, 'latin1');
  const payload = Buffer.concat([Buffer.from([t.length]), t,
    seat ? Buffer.from(seat) : Buffer.alloc(NetConst.seatBytes),
    Buffer.from([guestSeated ? 1 : 0])]);
  return Buffer.concat([header(NetConst.version, NetConst.type.hello, payload.length), payload]);
}

// A welcome's fields, or null for another message.
export function decodeWelcome(m) {
  if (m.length !== 8 + 6 + NetConst.seatBytes || m[1] !== NetConst.type.welcome) return null;
  return {
    role: m[8], id: m.readUInt32LE(9), hostPresent: (m[13] & 1) !== 0,
    guestPresent: (m[13] & 2) !== 0, seat: m.subarray(14),
  };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Visitors of a room's link, perSecond of them a second, each from an address of its own among
// 127.0.0.2 and up: a WebSocket to the room's guest address, its hello (the link's token, no
// seat), the relay's first answer awaited, then closed at once. stop() ends the stream, waits
// for the visits under way and returns how many started, over how long, and what the relay
// answered them ('welcome spectator', 'closed 1008', ...).
export function churn(url, room, token, { perSecond = 150, addresses = 250 } = {}) {
  const target = `ws://${new URL(url).host}/ws/${room}/guest`;
  const hello = encodeHello(token);
  const roles = Object.fromEntries(Object.entries(NetConst.role).map(([k, v]) => [v, k]));
  const answers = {};
  const note = (what) => { answers[what] = (answers[what] || 0) + 1; };
  const visit = async (n) => {
    let ws;
    try {
      ws = await openSocket(target, { localAddress: `127.0.0.${2 + (n % addresses)}` });
    } catch (error) {
      note(`refused: ${error.message}`);
      return;
    }
    const first = new Promise((resolve) => { ws.onMessage = resolve; });
    ws.send(hello);
    const what = await Promise.race([first, ws.closed, sleep(5000).then(() => null)]);
    if (what === null) note('no answer');
    else if (typeof what === 'number') note(`closed ${what}`);
    else if (decodeWelcome(what)) note(`welcome ${roles[decodeWelcome(what).role]}`);
    else note(`type ${what[1]}`);
    ws.close(NetConst.close.normal);
    await Promise.race([ws.closed, sleep(2000)]);
    ws.destroy();
  };
  const pending = new Set();
  const from = performance.now();
  let started = 0;
  const timer = setInterval(() => {
    const due = Math.floor(((performance.now() - from) * perSecond) / 1000);
    while (started < due && pending.size < 500) {
      const visiting = visit(started++).finally(() => pending.delete(visiting));
      pending.add(visiting);
    }
  }, 2);
  return {
    async stop() {
      clearInterval(timer);
      const seconds = (performance.now() - from) / 1000;
      await Promise.all(pending);
      return { started, seconds, answers };
    },
  };
}

// ---- nginx in front of relays ----

export const nginxProgram = '/usr/sbin/nginx';

// The README's sample configuration, on a loopback port without TLS and its log: each room
// routed by its id to one of the relays (ports), files and minting to any.
function nginxConfig(dir, port, relayPorts) {
  const temps = ['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi']
    .map((t) => `  ${t}_temp_path ${dir}/${t};`).join('\n');
  const user = process.getuid && process.getuid() === 0 ? 'user root;\n' : '';
  return `daemon off;
master_process on;
worker_processes 1;
${user}pid ${dir}/nginx.pid;
error_log ${dir}/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
${temps}
  map $uri $room {
    "~^/ws/(?<id>[0-9a-f]{32})/" $id;
    default $request_id;
  }
  map $http_upgrade $connection_upgrade {
    default upgrade;
    '' close;
  }
  upstream doviv_relays {
    hash $room consistent;
${relayPorts.map((p) => `    server 127.0.0.1:${p};`).join('\n')}
  }
  server {
    listen 127.0.0.1:${port};
    location / {
      proxy_pass http://doviv_relays;
      proxy_http_version 1.1;
      proxy_set_header Upgrade $http_upgrade;
      proxy_set_header Connection $connection_upgrade;
      proxy_set_header Host $host;
      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
      proxy_read_timeout 1h;
    }
  }
}
`;
}

// A port nobody listens on now (the kernel's pick, let go for another program to take).
async function freePort() {
  const s = net.createServer();
  await new Promise((resolve) => s.listen(0, '127.0.0.1', resolve));
  const { port } = s.address();
  await new Promise((resolve) => s.close(resolve));
  return port;
}

// nginx in front of the relays' ports, without root, in a folder of its own; should another
// program take its port first, on another one. stop() ends it and removes the folder.
export async function startNginx(relayPorts) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'doviv-nginx-'));
  const deadline = Date.now() + 30000;
  for (;;) {
    if (Date.now() > deadline) throw new Error('nginx did not start');
    const port = await freePort();
    fs.writeFileSync(path.join(dir, 'nginx.conf'), nginxConfig(dir, port, relayPorts));
    const proc = spawn(nginxProgram, ['-e', `${dir}/error.log`, '-p', dir, '-c',
      `${dir}/nginx.conf`], { stdio: ['ignore', 'ignore', 'pipe'] });
    let ended = false;
    const exited = new Promise((resolve) => proc.on('exit', (code) => {
      ended = true;
      resolve(code);
    }));
    // Ready when it answers on its port; gone when it could not listen.
    const url = `http://127.0.0.1:${port}/`;
    let ready = false;
    while (!ended && Date.now() < deadline) {
      ready = await new Promise((resolve) => {
        const s = net.connect(port, '127.0.0.1', () => {
          s.destroy();
          resolve(true);
        });
        s.on('error', () => resolve(false));
      });
      if (ready) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    if (!ready) {
      if (!ended) proc.kill('SIGKILL');
      await exited;
      continue;
    }
    const stop = async () => {
      if (!ended) {
        proc.kill('SIGTERM');
        const late = setTimeout(() => proc.kill('SIGKILL'), 10000);
        await exited;
        clearTimeout(late);
      }
      fs.rmSync(dir, { recursive: true, force: true });
    };
    return { url, port, stop, errorLog: () => fs.readFileSync(`${dir}/error.log`, 'utf8') };
  }
}

// The established TCP connections of the loopback whose local end is port (IPv4), as the
// kernel lists them: on a relay's port, its clients (nginx's connections to it, each a page's
// WebSocket, since nginx keeps none alive to its upstreams here).
export function establishedTo(port) {
  const hex = port.toString(16).toUpperCase().padStart(4, '0');
  return fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)
    .filter((line) => {
      const f = line.trim().split(/\s+/);
      return f.length > 3 && f[1].endsWith(`:${hex}`) && f[3] === '01';
    }).length;
}
