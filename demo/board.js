// The day's best flight, from data/board.json. tools/run.sh serves the
// bundle's data folder on 127.0.0.1 and writes the address into
// server-address.txt beside the program; the game fetches the file from there
// with XMLHttpRequest. Without the address, or when the request fails, it
// reads the same file from the bundle, so the game also runs offline.
// done(board, source) gets the parsed file and where it came from.
function fetchBoard(done) {
  var files = jsb.fileUtils;
  function fromBundle(reason) {
    var text = files.getStringFromFile('data/board.json');
    var board = null;
    try { board = JSON.parse(text); } catch (e) { board = null; }
    done(board, 'the bundle (' + reason + ')');
  }
  var address = files.isFileExist('server-address.txt') ? files.getStringFromFile('server-address.txt').trim() : '';
  if (!address) {
    fromBundle('no server');
    return;
  }
  var url = address + 'board.json';
  var xhr = new XMLHttpRequest();
  xhr.open('GET', url);
  xhr.responseType = 'json';
  xhr.timeout = 3000;
  xhr.onload = function () {
    if (xhr.status === 200 && xhr.response && typeof xhr.response === 'object') done(xhr.response, url);
    else fromBundle('the server answered ' + xhr.status);
  };
  xhr.onerror = function () { fromBundle('the server did not answer'); };
  xhr.ontimeout = function () { fromBundle('the server took too long'); };
  xhr.send();
}

window.fetchBoard = fetchBoard;
