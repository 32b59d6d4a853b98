// One page of a media listing: the records at positions start to start + count - 1 of a walk, handed to the host's
// list callback as soon as the page is full or when the walk ends.
#pragma once

#include <list>
#include <string>

#include <boost/shared_ptr.hpp>

#include "JsonCovert.h"
#include "Ostrana/ITavroCallback.h"

template <typename Record>
class CMediaPage {
 public:
  CMediaPage(int start, int count, boost::shared_ptr<IGetInfoListCallback> list, std::string& user)
      : m_nStart(start), m_nCount(count), m_pList(list), m_strUser(user) {}

  // Counts one record of the walk; it joins the page from position start on.
  void Add(boost::shared_ptr<Record> record) {
    if (m_nPosition++ >= m_nStart)
      m_page.push_back(record);
  }
  // True when the page holds exactly count records and was handed over: the walk stops. Without a callback the
  // walk goes on to its end.
  bool HandedOverFull() {
    if (!m_pList || static_cast<long long>(m_page.size()) != static_cast<long long>(m_nCount))
      return false;
    Hand();
    return true;
  }
  // At the end of the walk: what the page holds ("[]" when empty).
  void Finish() {
    if (m_pList)
      Hand();
  }

 private:
  void Hand() {
    std::string json = "[]";
    CJsonConvert::JsonConvert(m_page, json);
    m_page.clear();
    m_pList->OnGetInfoList(json, m_strUser);
  }

  int m_nStart;
  int m_nCount;
  int m_nPosition = 0;
  boost::shared_ptr<IGetInfoListCallback> m_pList;
  std::string& m_strUser;
  std::list<boost::shared_ptr<Record>> m_page;
};
